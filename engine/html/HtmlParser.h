#pragma once

#include "engine/html/HtmlNode.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The HTML reader: one forward pass over the bytes with an explicit stack of open elements, which
// never fails. Malformed markup is repaired by fixed rules (implicit closing, unmatched end tags,
// unterminated constructs running to the end); text between "{{" and "}}" becomes an expression node.
// Stateless; any thread may call these, and the tree returned belongs to the caller.

// The document or fragment `text` as a tree below a new element "root", with its indexes filled.
HtmlNodePtr parseHtml(std::string_view text);

// Reads the attributes of one start tag from `position` on into `attributes` (names in lower case,
// values decoded, the last of a name winning) and `classList` (the tokens of every "class" met).
// Leaves `position` at the ">" or at the "/" of a "/>" that ends the tag, or at the end of `text`.
void parseAttributes(HtmlAttributes& attributes, CompactVector<std::string>& classList, std::string_view text,
                     std::size_t& position);

// Replaces the references "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" and the decimal or hexadecimal
// numeric references of U+0001 to U+10FFFF (surrogates excepted) by their UTF-8 bytes; anything else
// stays as written.
std::string html_entity_decode(std::string_view text);
