#include "bench/HtmlBenchDocument.h"
#include "engine/html/HtmlNode.h"
#include "engine/html/HtmlParser.h"

#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <string>
#include <vector>

namespace {

constexpr int kListItems = 10000;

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
