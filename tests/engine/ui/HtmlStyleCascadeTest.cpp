#include "engine/ui/HtmlStyleCascade.h"

#include "engine/html/HtmlNode.h"
#include "engine/ui/UIWidget.h"
#include "tests/engine/ui/HtmlDocumentFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class HtmlStyleCascade : public HtmlDocumentTest
{
protected:
    // "#id" names an element, "#id/text" its first text child.
    HtmlNodePtr at(const std::string& path) const
    {
        const size_t slash = path.find('/');
        const HtmlNodePtr element = node(path.substr(0, slash));
        if (!element || slash == std::string::npos)
            return element;
        for (const HtmlNodePtr& child : element->children)
            if (child->type == HtmlNode::Type::Text)
                return child;
        return nullptr;
    }

    // The element id of the node whose widget has the HTML id, or the HTML id itself.
    std::string elementOf(const std::string& htmlId) const
    {
        for (const UIWidgetPtr& made : widgets)
            if (made->getHtmlId() == htmlId)
                return made->getHtmlNode()->getAttr("id");
        return htmlId;
    }

    // "value", then " from <element id>" for a handed-down value and " !" for an important one;
    // "-" when the node holds nothing for the property under the key.
    std::string styleAt(const std::string& path, const std::string& key, const std::string& property) const
    {
        const HtmlNodePtr found = at(path);
        const auto& styles = std::as_const(*found).styles();
        const auto state = styles.find(key);
        if (state == styles.end() || !state->second.contains(property))
            return "-";
        const StyleValue& value = state->second.find(property)->second;
        std::string text = value.value;
        if (!value.inheritedFrom.empty())
            text += " from " + elementOf(value.inheritedFrom);
        if (value.important)
            text += " !";
        return text;
    }

    std::string inheritedAt(const std::string& path, const std::string& key, const std::string& property) const
    {
        const auto& inherited = std::as_const(*at(path)).inheritedStyles();
        const auto state = inherited.find(key);
        if (state == inherited.end() || !state->second.contains(property))
            return "-";
        return state->second.find(property)->second;
    }
};

struct Check
{
    std::string path;
    std::string key;
    std::string property;
    std::string expected;
    bool inherited = false; // read the node's inherited styles instead of its styles
};

struct Case
{
    std::string name;
    std::string html;
    std::vector<std::string> sheets;
    std::vector<Check> checks;
};

} // namespace

TEST_F(HtmlStyleCascade, RulesLandOnTheNodesTheySelect)
{
    const std::string nested = R"(<div id="d"><span id="s">x</span>t</div>)";
    const std::string shielded = R"(<div id="d"><span id="s"><em id="e"></em></span></div>)";
    const Case cases[] = {
        {"the last declaration wins",
         R"(<p id="p"></p>)",
         {"p { color: red } p { color: blue }"},
         {{"#p", "styles", "color", "blue"}}},
        {"the first important one stays",
         R"(<p id="p"></p>)",
         {"p { color: red !important } p { color: blue }"},
         {{"#p", "styles", "color", "red !"}}},
        {"of two important ones the first",
         R"(<p id="p"></p>)",
         {"p { color: red !important } p { color: blue !important }"},
         {{"#p", "styles", "color", "red !"}}},
        {"an important global sheet beats the document's",
         R"(<p id="p"></p>)",
         {"p { color: red !important }", "p { color: blue }"},
         {{"#p", "styles", "color", "red !"}}},
        // Every node a pseudo-class rule selects takes the declarations under every pseudo-class of
        // the list, and the base state gets nothing.
        {"pseudo-classes of the whole list",
         R"(<a id="a"></a><b id="b"></b>)",
         {"a:hover, b { color: red }"},
         {{"#a", "$hover", "color", "red"},
          {"#b", "$hover", "color", "red"},
          {"#a", "styles", "color", "-"},
          {"#b", "styles", "color", "-"}}},
        {"a negated pseudo-class",
         R"(<a id="a"></a>)",
         {"a:not(:focus):active { width: 2px }"},
         {{"#a", "$!focus", "width", "2px"}, {"#a", "$active", "width", "2px"}, {"#a", "styles", "width", "-"}}},
        {"a hand-down reaches elements and texts",
         nested,
         {"div { color: red }"},
         {{"#d", "styles", "color", "red"},
          {"#d", "styles", "color", "red", true},
          {"#s", "styles", "color", "red from d"},
          {"#s", "styles", "color", "red", true},
          {"#s/text", "styles", "color", "red from d"},
          {"#d/text", "styles", "color", "red from d"},
          {"#d/text", "styles", "color", "-", true}}},
        {"a hand-down under a state key",
         nested,
         {"div:hover { color: red }"},
         {{"#s", "$hover", "color", "red from d"}, {"#s", "styles", "color", "-"}}},
        // The span's own important value hands itself down and shields its subtree from the div's.
        {"an important value shields its subtree",
         shielded,
         {"span { color: blue !important } div { color: red }"},
         {{"#s", "styles", "color", "blue !"}, {"#e", "styles", "color", "blue from s"}}},
        {"a later parent rule replaces the child's own",
         shielded,
         {"span { color: blue } div { color: red }"},
         {{"#s", "styles", "color", "red from d"}, {"#e", "styles", "color", "red from d"}}},
        {"a universal rule hands nothing down",
         nested,
         {"* { color: red }"},
         {{"#d", "styles", "color", "red"},
          {"#s", "styles", "color", "red"},
          {"#s/text", "styles", "color", "-"},
          {"#d", "styles", "color", "-", true}}},
        {"a property that is not inherited",
         nested,
         {"div { width: 5px }"},
         {{"#d", "styles", "width", "5px"}, {"#s", "styles", "width", "-"}, {"#d", "styles", "width", "-", true}}},
        // The outer div's turn comes first, so the inner one's own turn replaces the handed value.
        {"nested elements of one rule",
         R"(<div id="o"><div id="i">x</div></div>)",
         {"div { color: red }"},
         {{"#i", "styles", "color", "red"}, {"#i/text", "styles", "color", "red from i"}}},
        {"a starred property counts as inherited",
         nested,
         {"div { *color: red }"},
         {{"#s", "styles", "*color", "red from d"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        parent->destroyChildren();
        widgets.clear();
        build(c.html);
        cascade(c.sheets);
        for (const Check& check : c.checks) {
            SCOPED_TRACE(check.path + " " + check.key + " " + check.property);
            EXPECT_EQ(check.inherited ? inheritedAt(check.path, check.key, check.property)
                                      : styleAt(check.path, check.key, check.property),
                      check.expected);
        }
    }
}

// Nodes of an earlier pass and nodes without a widget take nothing from a rule, but a hand-down
// from an ancestor still writes into them.
TEST_F(HtmlStyleCascade, ProcessedNodesAndNodesWithoutWidgetsAreLeftToTheirAncestors)
{
    build(R"(<div id="d"><span id="s"></span><b id="b"></b></div>)");
    node("#s")->processed = true;
    node("#b")->widget = nullptr;
    cascade({"span, b { width: 1px; color: blue } div { color: red }"});
    EXPECT_EQ(styleAt("#s", "styles", "width"), "-");
    EXPECT_EQ(styleAt("#b", "styles", "width"), "-");
    EXPECT_EQ(styleAt("#s", "styles", "color"), "red from d");
    EXPECT_EQ(styleAt("#b", "styles", "color"), "red from d");
}
