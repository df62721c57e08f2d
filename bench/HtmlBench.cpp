#include "bench/BenchQuick.h"
#include "bench/HtmlBenchDocument.h"
#include "engine/html/HtmlNode.h"
#include "engine/html/HtmlParser.h"

#include <benchmark/benchmark.h>
#include <gumbo.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

const int kListItems = benchquick::pick(10000, 1000);

void HtmlParse(benchmark::State& state)
{
    const std::string& text = htmlBenchDocumentText();
    for (auto _ : state) {
        HtmlNodePtr root = parseHtml(text);
        benchmark::DoNotOptimize(root.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(HtmlParse)->Unit(benchmark::kMillisecond);

void GumboParse(benchmark::State& state)
{
    const std::string& text = htmlBenchDocumentText();
    for (auto _ : state) {
        GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, text.data(), text.size());
        benchmark::DoNotOptimize(output);
        gumbo_destroy_output(&kGumboDefaultOptions, output);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(GumboParse)->Unit(benchmark::kMillisecond);

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Bytes of the heap in use, mapped blocks included.
double heapBytesInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

struct FirstParse
{
    double seconds = 0;
    double heapBytes = 0;
};

// One parse in a child process of its own, on a heap that never held a document there: its time and
// the heap the parsed tree keeps. `parse` returns what holds the tree; it is released after measuring.
template<typename Parse> FirstParse firstParseInChild(Parse parse)
{
    const std::string& text = htmlBenchDocumentText();
    int channel[2];
    if (pipe(channel) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        FirstParse measured;
        const double before = heapBytesInUse();
        const auto start = std::chrono::steady_clock::now();
        auto tree = parse(text);
        measured.seconds = secondsSince(start);
        measured.heapBytes = heapBytesInUse() - before;
        benchmark::DoNotOptimize(tree);
        const bool written = write(channel[1], &measured, sizeof measured) == sizeof measured;
        _exit(written ? 0 : 1);
    }
    close(channel[1]);
    FirstParse measured;
    const bool read = child > 0 && ::read(channel[0], &measured, sizeof measured) == sizeof measured;
    close(channel[0]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return read ? measured : FirstParse{};
}

HtmlNodePtr parseHtmlTree(const std::string& text)
{
    return parseHtml(text);
}

// Gumbo's tree stays with the child, which ends without freeing it.
GumboOutput* parseGumboTree(const std::string& text)
{
    return gumbo_parse_with_options(&kGumboDefaultOptions, text.data(), text.size());
}

// The parser beside libgumbo in one run: the first parse in a fresh process and the heap its tree
// keeps (best of three children each), and warm parses, one of each per iteration. Goals: first parse
// and memory at most 1.0 times gumbo's, warm parses at most 0.8 times.
void HtmlParseBesideGumbo(benchmark::State& state)
{
    const std::string& text = htmlBenchDocumentText();
    FirstParse own{1e9, 1e18};
    FirstParse gumbo{1e9, 1e18};
    for (int i = 0; i < benchquick::pick(3, 1); ++i) {
        const FirstParse ownRun = firstParseInChild(parseHtmlTree);
        const FirstParse gumboRun = firstParseInChild(parseGumboTree);
        own = {std::min(own.seconds, ownRun.seconds), std::min(own.heapBytes, ownRun.heapBytes)};
        gumbo = {std::min(gumbo.seconds, gumboRun.seconds), std::min(gumbo.heapBytes, gumboRun.heapBytes)};
    }
    double ownWarm = 0;
    double gumboWarm = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        HtmlNodePtr root = parseHtml(text);
        benchmark::DoNotOptimize(root.get());
        root.reset();
        ownWarm += secondsSince(start);
        start = std::chrono::steady_clock::now();
        GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, text.data(), text.size());
        benchmark::DoNotOptimize(output);
        gumbo_destroy_output(&kGumboDefaultOptions, output);
        gumboWarm += secondsSince(start);
    }
    constexpr double kMiB = 1024.0 * 1024.0;
    state.counters["first_ms"] = own.seconds * 1e3;
    state.counters["gumbo_first_ms"] = gumbo.seconds * 1e3;
    state.counters["first_ratio"] = own.seconds / gumbo.seconds;
    state.counters["first_goal"] = 1.0;
    state.counters["MiB"] = own.heapBytes / kMiB;
    state.counters["gumbo_MiB"] = gumbo.heapBytes / kMiB;
    state.counters["memory_ratio"] = own.heapBytes / gumbo.heapBytes;
    state.counters["memory_goal"] = 1.0;
    state.counters["warm_ratio"] = ownWarm / gumboWarm;
    state.counters["warm_goal"] = 0.8;
}
BENCHMARK(HtmlParseBesideGumbo)->Unit(benchmark::kMillisecond)->Iterations(benchquick::pick(10, 1));

HtmlNodePtr makeElement(const std::string& tag)
{
    auto node = std::make_shared<HtmlNode>();
    node->tag = tag;
    return node;
}

std::vector<HtmlNodePtr> makeItems()
{
    std::vector<HtmlNodePtr> items;
    items.reserve(kListItems);
    for (int i = 0; i < kListItems; ++i) {
        HtmlNodePtr item = makeElement("li");
        item->attributes["id"] = "item-" + std::to_string(i);
        item->attributes["class"] = "item";
        item->classList = {"item"};
        auto text = std::make_shared<HtmlNode>();
        text->type = HtmlNode::Type::Text;
        text->text = "Item " + std::to_string(i);
        item->attachChild(text, 0);
        items.push_back(std::move(item));
    }
    return items;
}

// A document with a list element in it, as the widget layer holds one.
struct ListDocument
{
    HtmlNodePtr root = makeElement("root");
    HtmlNodePtr list = makeElement("ul");

    ListDocument()
    {
        HtmlNodePtr body = makeElement("div");
        root->attachChild(body, 0);
        body->attachChild(list, 0);
    }
};

// Appending 10k items one by one to a list inside a document, as widget appends mirror them.
void HtmlAttachItems(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        ListDocument document;
        std::vector<HtmlNodePtr> items = makeItems();
        state.ResumeTiming();
        for (const HtmlNodePtr& item : items)
            document.list->attachChild(item, document.list->children.size());
        benchmark::DoNotOptimize(document.root->tagIndex().size());
        state.PauseTiming();
        items.clear();
        document = {};
        state.ResumeTiming();
    }
}
BENCHMARK(HtmlAttachItems)->Unit(benchmark::kMillisecond);

// Attaching a ready list of 10k items to a document, then removing it again.
void HtmlAttachAndRemoveList(benchmark::State& state)
{
    ListDocument document;
    HtmlNodePtr list = makeElement("ol");
    for (const HtmlNodePtr& item : makeItems())
        list->attachChild(item, list->children.size());
    HtmlNodePtr parent = document.list->parent.lock();
    for (auto _ : state) {
        parent->attachChild(list, 0);
        parent->remove(list);
    }
    benchmark::DoNotOptimize(document.root->tagIndex().size());
}
BENCHMARK(HtmlAttachAndRemoveList)->Unit(benchmark::kMillisecond);

// Removing the 10k items of a list one by one from the front, as destroying child widgets does.
void HtmlRemoveItems(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        ListDocument document;
        std::vector<HtmlNodePtr> items = makeItems();
        for (const HtmlNodePtr& item : items)
            document.list->attachChild(item, document.list->children.size());
        state.ResumeTiming();
        for (const HtmlNodePtr& item : items)
            document.list->remove(item);
        benchmark::DoNotOptimize(document.root->tagIndex().size());
        state.PauseTiming();
        items.clear();
        document = {};
        state.ResumeTiming();
    }
}
BENCHMARK(HtmlRemoveItems)->Unit(benchmark::kMillisecond);

} // namespace
