// release: tells the system that checked-out working directories are no
// longer in use. Each directory is judged by its own administrative files,
// whatever the modules file holds (or without one); its altered files are
// counted by running this program's
// own "-n -q update -I !" inside it, together with everything below it that
// no Entries line names (files update's ignore files hide, directories that
// are no working directories), the user confirms, an F record goes to the
// history log of the directory's own repository, and with -d the directory
// is deleted. Every failure counts in the exit status. Under -Q nobody is
// asked: a directory is deleted only when nothing in it is altered. The
// repository is never changed.
#pragma once

#include <optional>
#include <string>

class RunContext;

class OptionList;

// hob release [-d] modules...
int release_command(const RunContext& context, int argc, char** argv);
// Its options: the usage text and what the completion offers.
const OptionList& release_options();

// The repository directory (relative to the root) that the module `name`
// (no longer used by release itself, which goes by the directory's HOB)
// with the modules-file `definition` names: the first word after the module
// options, with a trailing "#" comment ignored. None when there is no such
// word.
std::optional<std::string> module_definition_directory(const std::string& name,
                                                       const std::string& definition);

// Whether a line of update's output reports an altered file (M, A, R, C, Z)
// or one never added (?): release counts them all, as work that deleting
// the directory would lose.
bool is_altered_file_line(const std::string& line);
