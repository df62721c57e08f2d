#pragma once

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <string>

// The walk over a catalogue's JSON index (the sound catalogue's and the asset catalogues'), as their
// loaders read it on the thread that runs scripts.
namespace catalogueindexwalk {

// Reads and parses `index` (a virtual path without its extension, ".json" guessed) and calls
// visit(entry, type) for each entry, in order, whose "type" is a string; other entries are skipped.
// The document may be an array or an object of entries (an object's members in the byte order of
// their keys), or a single entry; null has none. Throws the resource layer's error for a missing
// index, the JSON library's for a syntax error or an entry that is not an object.
void forEachEntry(const std::string& index,
                  const std::function<void(const nlohmann::json& entry, const std::string& type)>& visit);

} // namespace catalogueindexwalk
