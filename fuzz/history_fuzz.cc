// Fuzz target for the history file, which every user of the repository
// appends to: every line of the input is parsed as a record; a record with
// all its fields, of a type hob writes, is written again with
// format_history_record and must read back the same. (The reader skips
// blanks before a field, which hob never writes: fields that begin with
// one, or hold a CR that the writer turns into a blank, are not compared.)
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "repo/history_log.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "UTC", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (!input.empty()) {
    size_t end = input.find('\n');
    std::string_view line = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    std::optional<HistoryRecord> record = parse_history_record(line);
    if (!record) continue;
    record->full_working_directory();
    if (!record->user || !record->working_dir || !record->repository || !record->revision ||
        !record->name || !record->rest.empty() || record->time < 0 || record->type == '\0' ||
        !std::strchr(kHistoryRecordTypes, record->type))
      continue;
    bool blank_first = false;
    for (const std::string* field : {&*record->user, &*record->working_dir, &*record->repository,
                                     &*record->revision, &*record->name})
      blank_first = blank_first || field->find('\r') != std::string::npos ||
                    (!field->empty() && std::isspace(static_cast<unsigned char>((*field)[0])));
    if (blank_first || record->working_dir->find('*') != std::string::npos) continue;
    std::string again = format_history_record(record->type, record->time, *record->user,
                                              *record->working_dir, *record->repository,
                                              *record->revision, *record->name);
    again.pop_back();  // the newline
    std::optional<HistoryRecord> reread = parse_history_record(again);
    if (!reread || reread->type != record->type || reread->time != record->time ||
        reread->user != record->user || reread->repository != record->repository ||
        reread->revision != record->revision || reread->name != record->name) {
      std::fprintf(stderr, "history record \"%.*s\" does not read back as it was written\n",
                   static_cast<int>(line.size()), line.data());
      std::abort();
    }
  }
  return 0;
}
