// What can stand at a path: the kinds hob tells apart before it opens its
// own files (see base/file_util.h).
#pragma once

enum class FileKind { kMissing, kRegular, kDirectory, kSymlink, kFifo, kDevice, kSocket, kUnknown };
