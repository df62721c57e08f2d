/*
 * Measures what it costs to parse, release and write out a QMML tree, with libyaml reading a YAML
 * text of the same content as the comparison. One generator produces both texts on first use, and
 * the benchmarks then share them for the life of the process. The tree benchmarks go through
 * QMMLDocument::parse on a string stream, while the YAML one pulls events and builds no tree. Work
 * that should not count is done before the loop or between PauseTiming and ResumeTiming.
 */
#include "bench/AllocationCounter.h"
#include "engine/resources/QMMLDocument.h"

#include <benchmark/benchmark.h>
#include <yaml.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Only the QMML text is measured against this, and only between styles, so it ends with the first
// whole style that reaches 2097152 bytes. The YAML text comes out longer because of its extra
// colons and quotes.
constexpr size_t kTargetSize = 2 * 1024 * 1024;

// One style file written twice: as QMML and as YAML of the same shape (a mapping per style, nested
// state mappings, flow lists). YAML needs "key:" on the style heads and quotes around "#" colours.
struct StyleTexts
{
    std::string qmml;
    std::string yaml;
};

const StyleTexts& styleTexts()
{
    // The lambda runs once, when the static is initialised, so callers can keep references into
    // the result. A first call inside a timed loop would charge the generation to that benchmark.
    static const StyleTexts texts = [] {
        StyleTexts result;
        // Appends one line to both texts at the same indentation, two spaces per level, so depth 2
        // gives four spaces. Adding lines through this helper keeps the two forms in step.
        auto line = [&](int depth, const std::string& qmml, const std::string& yaml) {
            result.qmml.append(static_cast<size_t>(depth) * 2, ' ').append(qmml).append("\n");
            result.yaml.append(static_cast<size_t>(depth) * 2, ' ').append(yaml).append("\n");
        };
        for (int i = 0; result.qmml.size() < kTargetSize; ++i) {
            const std::string n = std::to_string(i);
            // The running number keeps the style names distinct, so the YAML mapping has no
            // repeated keys.
            line(0, "Style" + n + " < UIWidget", "Style" + n + " < UIWidget:");
            line(1, "font: verdana-11px-antialised", "font: verdana-11px-antialised");
            // In YAML a # after a space starts a comment, so the bare colour would be read as an
            // empty value.
            line(1, "color: #dfdfdf", "color: \"#dfdfdf\"");
            line(1, "size: " + std::to_string(100 + i % 50) + " 23", "size: " + std::to_string(100 + i % 50) + " 23");
            line(1, "text-offset: 0 0", "text-offset: 0 0");
            line(1, "image-source: /images/ui/button" + n, "image-source: /images/ui/button" + n);
            line(1, "image-border: 5", "image-border: 5");
            line(1, "anchors: [top, left, right]", "anchors: [top, left, right]");
            line(1, "$hover !disabled:", "$hover !disabled:");
            line(2, "image-source: /images/ui/button_hover", "image-source: /images/ui/button_hover");
            line(2, "color: #ffffff", "color: \"#ffffff\"");
            line(1, "$pressed:", "$pressed:");
            line(2, "image-source: /images/ui/button_down", "image-source: /images/ui/button_down");
            line(2, "text-offset: 1 1", "text-offset: 1 1");
            line(1, "$disabled:", "$disabled:");
            line(2, "color: #dfdfdf88", "color: \"#dfdfdf88\"");
            line(2, "opacity: 0.5", "opacity: 0.5");
        }
        return result;
    }();
    return texts;
}

// Counts the descendants of root but not root itself, using an explicit stack instead of
// recursion. A root with two children, one of which has three of its own, gives 5.
size_t countNodes(const QMMLNode& root)
{
    size_t count = 0;
    std::vector<QMMLNodePtr> pending = root.children();
    while (!pending.empty()) {
        // The handle is moved out before pop_back destroys its slot, and node stays valid while
        // the pushes below may reallocate the vector.
        const QMMLNodePtr node = std::move(pending.back());
        pending.pop_back();
        ++count;
        for (int i = 0; i < node->size(); ++i)
            pending.push_back(node->atIndex(i));
    }
    return count;
}

QMMLDocumentPtr parseStyles()
{
    std::istringstream in(styleTexts().qmml);
    return QMMLDocument::parse(in, "/bench/styles.qmui");
}

// Time to a built tree; the tree of the previous round is taken apart outside the timing
// (QmmlDestroy times that). Reports the operator new calls and bytes of one parse per node.
void QmmlParse(benchmark::State& state)
{
    const std::string& text = styleTexts().qmml;
    QMMLDocumentPtr document;
    for (auto _ : state) {
        // On the first round document is still empty and the reset does nothing. The stream is
        // built after timing resumes, so its copy of the text is part of the measured time.
        state.PauseTiming();
        document.reset();
        state.ResumeTiming();
        std::istringstream in(text);
        document = QMMLDocument::parse(in, "/bench/styles.qmui");
        benchmark::DoNotOptimize(document.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));

    document.reset();
    uint64_t allocations = 0;
    uint64_t bytes = 0;
    {
        // The stream's own copy of the text is the caller's; the parser's copy counts.
        std::istringstream in(text);
        const AllocationCounter counter;
        document = QMMLDocument::parse(in, "/bench/styles.qmui");
        // Both totals are read before countNodes runs, because its vector allocates too.
        allocations = counter.allocations();
        bytes = counter.bytes();
    }
    const auto nodes = static_cast<double>(countNodes(*document));
    state.counters["nodes"] = nodes;
    state.counters["allocs/node"] = static_cast<double>(allocations) / nodes;
    state.counters["bytes/node"] = static_cast<double>(bytes) / nodes;
}
BENCHMARK(QmmlParse)->Unit(benchmark::kMillisecond);

// Releasing a whole parsed tree.
void QmmlDestroy(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        // Parsing happens while the clock is stopped, which leaves the reset below as the timed
        // work.
        QMMLDocumentPtr document = parseStyles();
        state.ResumeTiming();
        document.reset();
    }
}
BENCHMARK(QmmlDestroy)->Unit(benchmark::kMillisecond);

void QmmlEmit(benchmark::State& state)
{
    const auto document = parseStyles();
    // Adds up the length of the emitted text, since the output need not be as long as the input
    // that was parsed.
    size_t written = 0;
    for (auto _ : state) {
        const std::string text = document->emit();
        written += text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(written));
}
BENCHMARK(QmmlEmit)->Unit(benchmark::kMillisecond);

// The peer: libyaml's event parser over the YAML form, every event taken and released.
void YamlParse(benchmark::State& state)
{
    const std::string& text = styleTexts().yaml;
    for (auto _ : state) {
        // A libyaml parser reads one input stream, so each iteration sets up and deletes its own.
        yaml_parser_t parser;
        yaml_parser_initialize(&parser);
        // libyaml keeps the pointer and does not copy the text, so the string has to outlive the
        // parser. The static in styleTexts ensures that.
        yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
        bool done = false;
        while (!done) {
            yaml_event_t event;
            // The break leaves only the event loop, so the parser is still deleted below. A failed
            // call hands over no event to release.
            if (!yaml_parser_parse(&parser, &event)) {
                state.SkipWithError("libyaml failed to parse the generated text");
                break;
            }
            // The type must be read before yaml_event_delete, which clears the event.
            done = event.type == YAML_STREAM_END_EVENT;
            yaml_event_delete(&event);
        }
        yaml_parser_delete(&parser);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(YamlParse)->Unit(benchmark::kMillisecond);

} // namespace
