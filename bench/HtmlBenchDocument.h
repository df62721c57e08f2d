#pragma once

#include "bench/BenchQuick.h"

#include <string>

// The document of the HTML benchmarks: about 5 MB of markup with 100k elements (a tenth of that in
// the short run) below html > body > div#main, rows of a few nested elements with ids, classes and
// titles, texts with named and numeric references between them, and a comment now and then.
inline const std::string& htmlBenchDocumentText()
{
    static const std::string text = [] {
        std::string out = "<!DOCTYPE html><html><head><title>Bench</title></head><body><div id=\"main\">";
        int elements = 5;
        for (int i = 0; elements < benchquick::pick(100000, 10000); ++i) {
            const std::string n = std::to_string(i);
            out += "<div id=\"row-" + n + "\" class=\"row k" + std::to_string(i % 7) + "\">";
            out += "<span title=\"Row &quot;" + n + "&quot;\">Row " + n + " &amp; caf&#233; &lt;" + n + "&gt;</span>";
            out += "<a href=\"/items/" + n + "?p=2&amp;s=1\">item " + n + "</a>";
            out += "<p>Text " + n + " &#x201C;q&#x201D; words</p>";
            if (i % 10 == 0)
                out += "<!-- block " + n + " -->";
            out += "</div>\n";
            elements += 4;
        }
        out += "</div></body></html>";
        return out;
    }();
    return text;
}
