#pragma once

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <string>

namespace google::protobuf {
class MessageLite;
} // namespace google::protobuf

// The index "catalog-content.json" of an asset catalogue directory, as the catalogue loaders
// (appearances, static data) read it on the thread that runs scripts.
namespace catalogueindex {

// Reads and parses the index in `dir` (a virtual path ending in "/") and calls visit(entry, type)
// for each entry, in order, whose "type" is a string; other entries are skipped. The document may
// be an array or an object of entries, or a single entry. Throws the resource layer's error for a
// missing index, the JSON library's for a syntax error or an entry that is not an object.
void forEachEntry(const std::string& dir, const std::function<void(const nlohmann::json& entry, const std::string& type)>& visit);

// The entry's "file" (the JSON library's error when it is missing or not a string), which must be a
// relative name inside the catalogue directory: stdext::exception with
// ThingTypeManager::UnsafeFileName otherwise.
std::string safeFile(const nlohmann::json& entry);

// Parses the whole file (resolved) as one message; an empty file is the empty message. Throws the
// resource layer's error for a file that cannot be read and stdext::exception with `parseError` for
// bytes that do not parse.
void parseFile(const std::string& file, google::protobuf::MessageLite& message, const char* parseError);

} // namespace catalogueindex
