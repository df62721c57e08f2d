/*
 * Feeds small markup strings to parseHtml and compares the resulting trees with expected one-line
 * dumps, while checkDocument verifies the links and indexes that a dump cannot show. Further tests
 * call parseAttributes and html_entity_decode directly, and look at index order, serialisation and
 * text content. The last group builds very large or very deep documents, where recursion or
 * repeated scans would show as a crash or a slow run. Each test parses its own documents, so the
 * tests share no state and can run in any order.
 */
#include "engine/html/HtmlParser.h"
#include "engine/html/SelectorQuery.h"
#include "tests/engine/html/ScalingCheck.h"
#include "tests/engine/html/HtmlTreeCheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using html_test::checkDocument;
using html_test::dumpTree;

// The tree uses the notation of dumpTree, which leaves out the root itself, so an empty text means
// a root without children.
struct ParseCase
{
    std::string input;
    std::string tree;
};

// Uses EXPECT rather than ASSERT checks, so one bad case does not hide the ones after it; the
// trace names the input that failed.
void expectTrees(const std::vector<ParseCase>& cases)
{
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.input);
        const HtmlNodePtr root = parseHtml(c.input);
        EXPECT_EQ(dumpTree(*root), c.tree);
        EXPECT_EQ(checkDocument(root), "");
    }
}

// Gives the elements listed under one key in index order, each as its tag followed by its id: a
// script with id s1 becomes "scripts1". checkDocument only counts index entries, so tests that
// care about their order need this. The entries are weak, so the caller must keep the root alive.
std::vector<std::string> tagList(const HtmlNodePtr& root, const std::string& key, bool classes = false)
{
    std::vector<std::string> out;
    for (const HtmlNodeWeakPtr& entry : (classes ? root->classIndex() : root->tagIndex())[key])
        out.push_back(entry.lock()->tag + entry.lock()->getAttr("id"));
    return out;
}

// A start tag is weighed against the innermost open element. In "<p>a<hr>b" that is the p, so it
// closes and "b" lands beside it; in "<p>a<span>b<div>c" it is the span, so the div nests and the
// p stays open. The closing can repeat: a second optgroup closes the open option and then the
// optgroup around it.
TEST(HtmlParser, RepairsNestingByTheImplicitClosingRules)
{
    expectTrees({
        {"", ""},
        {"<p>one<p>two", R"(p("one") p("two"))"},
        {"<ul><li>a<li>b</ul>", R"(ul(li("a") li("b")))"},
        {"<p>a<div>b</div>", R"(p("a") div("b"))"},
        {"<p>a<hr>b", R"(p("a") hr "b")"},
        {"<p>a<span>b<div>c", R"(p("a" span("b" div("c"))))"},
        {"<table><tr><td>a<tr><td>b</table>", R"(table(tr(td("a" tr(td("b"))))))"},
        {"<table><tr><td>a</td><tbody>", R"(table(tr(td("a")) tbody))"},
        {"<tr><th>a<td>b<th>c", R"(tr(th("a") td("b") th("c")))"},
        {"<dl><dt>a<dd>b<dt>c</dl>", R"(dl(dt("a") dd("b") dt("c")))"},
        {"<select><optgroup><option>a<optgroup><option>b</select>", "select(optgroup(option'a') optgroup(option'b'))"},
        // End tags close up to the matching element; one that matches nothing closes everything.
        {"<div>a</span>b</div>", R"(div("a") "b")"},
        {"<div><span><b>x</div>y", R"(div(span(b("x"))) "y")"},
        {"<div><span>a</>c", R"(div(span("a")) "c")"},
        {"<P>x</P>y", R"(p("x") "y")"},
        {"<div>a</div >b", R"(div("a") "b")"},
        // Void and self-closing elements are never opened.
        {"<br>x", R"(br "x")"},
        {"<div/>x", R"(div "x")"},
        {"<img src=a.png/>x", R"(img[src=a.png] "x")"},
        {"<my-el:x_1>t", R"(my-el:x_1("t"))"},
        // A "<" that no name follows opens an element with an empty tag.
        {"a < b", R"("a " <>[b])"},
        {"a < b>c", R"("a " <>[b]("c"))"},
        {"< b>x</>y", R"(<>[b]("x") "y")"},
        {"x<", R"("x" <>)"},
        {"<?xml v?>t", R"(<>[v,xml]("t"))"},
    });
}

// References are decoded before text is judged: "&#32;" turns into a blank and is dropped like any
// blank-only piece, and "&#123;&#123;x&#125;&#125;" becomes an expression, which the dump shows by
// leaving out the double quotes. A piece with other characters keeps its outer blanks, as in "a "
// before a b element.
TEST(HtmlParser, ReadsTextWhitespaceAndExpressions)
{
    expectTrees({
        {"a &amp; b &nbsp; c", R"("a & b &nbsp; c")"},
        {"<div>\n<span>a</span>\n</div>", R"(div(span("a")))"},
        {"<p>a <b>b</b> c</p>", R"(p("a " b("b") " c"))"},
        {"<p> <b>x</b></p>", R"(p(b("x")))"},
        {"<p>&#32;</p>", "p"},
        // Vertical tab is no HTML whitespace; form feed is.
        {"<p>\v</p><p>\f</p>", "p(\"\v\") p"},
        // Plain text pieces merge, across end tags that close nothing too.
        {"a</x>b", R"("ab")"},
        {"a<!--c-->b", R"("a" <!--c--> "b")"},
        {"Hello {{ name }}!", R"("Hello " {{name}} "!")"},
        {"{{ }}", ""},
        {"{{a", R"("{{a")"},
        {"{{a}}}", R"({{a}} "}")"},
        {"x{{a}}{{b}}y", R"("x" {{a}} {{b}} "y")"},
        {"a {{x}} ", R"("a " {{x}})"},
        {"{{x}} y", R"({{x}} " y")"},
        {"{{\x01 a\tb \x20}}", "{{a\tb}}"},
        {"&#123;&#123;x&#125;&#125;", "{{x}}"},
        {"<!DOCTYPE html>", "<!DOCTYPE html>"},
        {"<!-- x -->", "<!-- x -->"},
        {"<!-- abc", "<!-- abc-->"},
        {"<!-->x", "<!-->x-->"},
        {"<!x", "<!x>"},
        {"<!", "<>"},
    });
}

// The text of these elements is stored in the element itself, not in a Text child, so the dump
// puts it in single quotes. That is why "a<br>b" in an option gives the joined text 'ab' with the
// br as a separate child.
TEST(HtmlParser, KeepsTheTextOfTextOnlyAndRawTextElements)
{
    expectTrees({
        {"<script>if (a<b) f();</script>", "script'if (a<b) f();'"},
        {"<script>&amp;</script>", "script'&amp;'"},
        {"<SCRIPT>x</SCRIPT>", "script'x</SCRIPT>'"},
        {"<script>a</script >b</script>", "script'a</script >b'"},
        {"<style>p{}", "style'p{}'"},
        {"<select><option>A<option>B</select>", "select(option'A' option'B')"},
        {"<textarea>a &lt;b&gt;</textarea>", "textarea'a <b>'"},
        {"<title> </title><title>a {{x}}</title>", "title' ' title'a {{x}}'"},
        {"<option>a<br>b</option>", "option'ab'(br)"},
        // Raw-text elements inside other elements move to the front of the root, in order.
        {"<div><style>p{}</style></div>", "style'p{}' div"},
        {"<div><script>1</script><p><style>2</style></p></div><script>3</script>",
         "script'1' style'2' div(p) script'3'"},
        {"<div><script/></div>", "div(script)"},
    });

    const HtmlNodePtr root = parseHtml("a<div id=d><script id=s1>1</script><style id=s2></style></div><script id=s3>");
    EXPECT_EQ(dumpTree(*root), R"(script[id=s1]'1' style[id=s2] "a" div[id=d] script[id=s3])");
    // Deferred elements register after the others, the last of them first.
    EXPECT_EQ(tagList(root, "script"), (std::vector<std::string>{"scripts3", "scripts1"}));
    // Moving elements to the front must also repair the links where old and new children meet:
    // child 1 is the moved style, child 2 the text "a" that used to come first.
    EXPECT_EQ(root->children[1]->prevSibling.lock(), root->children[0]);
    EXPECT_EQ(root->children[2]->prevSibling.lock(), root->children[1]);
}

// A repeated attribute keeps its last value, and an unclosed quote runs to the end of the input,
// taking any ">" with it. The dump omits "=" for an empty value, so "x=" and a bare "x" look the
// same here.
TEST(HtmlParser, ReadsAttributes)
{
    expectTrees({
        {"<input disabled>", "input[disabled]"},
        {"<DIV ID=a Title='T'>", "div[id=a,title=T]"},
        {"<a href=/x>", "a[href,x]"},
        {"<a x=1>t", R"(a[x=1]("t"))"},
        {"<a x = \"1\" y= 2 z =3>", "a[x=1,y=2,z=3]"},
        {"<a x=\"say 'hi'\" y='say \"hi\"'>", "a[x=say 'hi',y=say \"hi\"]"},
        {"<a x=1 x=2>", "a[x=2]"},
        {"<a x=>", "a[x]"},
        {"<a x=", "a[x]"},
        {"<a title=\"x>y", "a[title=x>y]"},
        {"<a \"b\" =c / d>", "a[b,c,d]"},
        {"<a title=\"&lt;&#x41;&amp\">", "a[title=<A&amp]"},
        {"<a @click=go :bind=v [x]=y (e)=z *for=i #ref data-a.b=c>",
         "a[#ref,(e)=z,*for=i,:bind=v,@click=go,[x]=y,data-a.b=c]"},
    });

    // Repeated class attributes behave differently in the two places they are stored: classList
    // gathers the tokens of both, while the attribute map holds just the last value.
    const HtmlNodePtr root = parseHtml("<p class=\"a b\" class=c><i class='\tx  x '></i>");
    const HtmlNodePtr p = root->children[0];
    EXPECT_EQ(p->classList, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(p->getAttr("class"), "c");
    // Duplicate tokens are not collapsed, so the class index lists this element twice under "x".
    EXPECT_EQ(p->children[0]->classList, (std::vector<std::string>{"x", "x"}));
    EXPECT_EQ(tagList(root, "x", true), (std::vector<std::string>{"i", "i"}));
    EXPECT_EQ(tagList(root, "a", true), (std::vector<std::string>{"p"}));
}

TEST(HtmlParser, AttributeReadingStopsAtTheEndOfTheTag)
{
    struct Case
    {
        std::string text;
        std::size_t stop;
    };
    // The position is left on the ">" or on the "/" directly before it, for the caller to consume.
    // In "a='/>'/>" the quoted "/>" at 3 is part of the value, so reading stops at 6; in "a / b"
    // the lone slash is skipped and reading runs to the end at 5.
    const Case cases[] = {
        {"a=1 b/>", 5}, {"a=1>", 3}, {"a / b", 5}, {"", 0}, {"   ", 3}, {"a='/>'/>", 6}, {"/ >", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        HtmlAttributes attributes;
        CompactVector<std::string> classList;
        std::size_t position = 0;
        parseAttributes(attributes, classList, c.text, position);
        EXPECT_EQ(position, c.stop);
    }
}

TEST(HtmlParser, RegistersElementsInDocumentOrder)
{
    const HtmlNodePtr root = parseHtml("<div id=a class='x y'><p id=a class=x>t</p><p class=y></p></div><br id=b>");
    // With a duplicate id the later element takes the entry, here the p inside the div.
    EXPECT_EQ(root->idIndex()["a"].lock()->tag, "p");
    EXPECT_EQ(root->idIndex()["b"].lock()->tag, "br");
    EXPECT_EQ(tagList(root, "p"), (std::vector<std::string>{"pa", "p"}));
    EXPECT_EQ(tagList(root, "x", true), (std::vector<std::string>{"diva", "pa"}));
    EXPECT_EQ(tagList(root, "y", true), (std::vector<std::string>{"diva", "p"}));
    // The root holds the indexes but is not listed in them.
    EXPECT_EQ(root->tagIndex().count("root"), 0u);
    EXPECT_EQ(checkDocument(root), "");
}

// Whatever is not a valid reference must come back byte for byte, and decoded output is not
// decoded again: "&amp;amp;" gives "&amp;". The numeric cases sit on the limits of the UTF-8
// lengths, such as 0x7FF with two bytes and 0x800 with three, and on 1114111, the highest code
// point.
TEST(HtmlEntityDecode, ReplacesOnlyValidReferences)
{
    const std::pair<std::string, std::string> cases[] = {
        {"&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
        {"&AMP;&Lt;&amp", "&AMP;&Lt;&amp"},
        {"&;&#;&#x;&x;", "&;&#;&#x;&x;"},
        {"& amp;", "& amp;"},
        {"&foo &amp;", "&foo &"},
        {"&&amp;", "&&"},
        {"&amp;amp;", "&amp;"},
        {"a;&amp", "a;&amp"},
        {"&#65;&#x42;&#X43;&#0;", "ABC&#0;"},
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
        // Numbers are read like strtoll: blanks and a sign first, a "0x" prefix in base 16, and the
        // bytes after the digits ignored.
        {"&#+65;&# 65;&#\v65;&#65abc;&#x0x41;&#x41g;", "AAAAAA"},
        {"&#-65;&#x-41;&#a65;", "&#-65;&#x-41;&#a65;"},
        {"&#x7F;&#x80;&#x7FF;&#x800;&#xFFFF;&#x10000;&#1114111;",
         "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        {"&#1114112;&#99999999999999999999999;&#x7FFFFFFFFFFFFFFF;",
         "&#1114112;&#99999999999999999999999;&#x7FFFFFFFFFFFFFFF;"},
        // Surrogate code points have no UTF-8 form.
        {"&#xD7FF;&#xD800;&#55296;&#xDFFF;&#xE000;", "\xED\x9F\xBF&#xD800;&#55296;&#xDFFF;\xEE\x80\x80"},
    };
    for (const auto& [input, decoded] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(html_entity_decode(input), decoded);
    }
}

// Inputs shaped to hit each scan that could turn quadratic; every one must finish quickly.
TEST(HtmlParser, LargeAdversarialInputsStayLinear)
{
    constexpr std::size_t n = 200000;
    EXPECT_EQ(html_entity_decode(std::string(n, '&') + ";").size(), n + 1);
    // The n bare ampersands stay and the final reference shrinks to one character, hence n + 1.
    EXPECT_EQ(html_entity_decode(std::string(n, '&') + "&amp;").size(), n + 1);
    {
        // All 50000 scripts must leave the div for the front of the root, which then has them and
        // the div as children.
        std::string nested = "<div>";
        for (std::size_t i = 0; i < n / 4; ++i)
            nested += "<script>s</script>";
        const HtmlNodePtr root = parseHtml(nested);
        EXPECT_EQ(root->children.size(), n / 4 + 1);
        EXPECT_EQ(checkDocument(root), "");
    }
    {
        std::string list = "<ul id=list>";
        for (std::size_t i = 0; i < n / 4; ++i)
            list += "<li class=item>x";
        const HtmlNodePtr root = parseHtml(list);
        // This pointer keeps the list alive between its removal and its return to the tree.
        const HtmlNodePtr ul = root->children[0];
        EXPECT_EQ(ul->children.size(), n / 4);
        // All items share one tag key and one class key. Searching those lists anew for each of
        // the 50000 items could cost about 50000 * 50000 / 2 = 1.25 billion steps.
        root->remove(ul);
        EXPECT_TRUE(root->tagIndex()["li"].empty() && root->classIndex()["item"].empty());
        root->attachChild(ul, 0);
        EXPECT_EQ(root->tagIndex()["li"].size(), n / 4);
    }
}

// At this depth one stack frame per level could exhaust the stack, so parsing, walking,
// serialising, matching and freeing are all tried on the same tree.
TEST(HtmlParser, HundredThousandDeepDocumentIsParsedSerialisedAndFreed)
{
    constexpr std::size_t depth = 100000;
    std::string markup;
    for (std::size_t i = 0; i < depth; ++i)
        markup += "<div>";
    markup += "x";
    HtmlNodePtr root = parseHtml(markup);
    const HtmlNode* bottom = root.get();
    std::size_t levels = 0;
    // The type check ends the walk at the innermost div, whose only child is the text "x".
    while (!bottom->children.empty() && bottom->children[0]->type == HtmlNode::Type::Element) {
        bottom = bottom->children[0].get();
        ++levels;
    }
    EXPECT_EQ(levels, depth);
    EXPECT_EQ(root->textContent(), "x");
    std::string expected;
    for (std::size_t i = 0; i < depth; ++i)
        expected += "<div>";
    expected += "x";
    for (std::size_t i = 0; i < depth; ++i)
        expected += "</div>";
    EXPECT_EQ(root->toString(true), expected);
    EXPECT_EQ(parseHtml(expected)->toString(true), expected);
    EXPECT_EQ(querySelectorAll(root, "div").size(), depth);
    // One less than the depth, because the outermost div has the root as its parent.
    EXPECT_EQ(querySelectorAll(root, "div > div").size(), depth - 1);
    EXPECT_EQ(querySelectorAll(root, "p div").size(), 0u);
    // Frees the tree inside the test body; bottom points into it and must not be read afterwards.
    root.reset();
}

TEST(HtmlParser, DeepDocumentsAreParsedQueriedAndFreedInLinearTime)
{
    auto nested = [](std::size_t depth) {
        std::string markup;
        for (std::size_t i = 0; i < depth; ++i)
            markup += "<div>";
        return markup + "x";
    };
    // The parsed tree is a temporary of the timed function, so freeing it is part of the
    // measurement.
    expectLinear("parse and free", 8000, nested, [](const std::string& markup) { EXPECT_TRUE(parseHtml(markup)); });
    // Parsing happens in the prepare step and is not timed. No p exists, so a matcher that climbed
    // all ancestors for every div would do quadratic work.
    expectLinear(
        "query", 25000, [&](std::size_t depth) { return parseHtml(nested(depth)); },
        [](const HtmlNodePtr& root) { EXPECT_TRUE(querySelectorAll(root, "p div").empty()); });
}

// Markup handed to scripts must parse back to the same tree: decoded text is escaped again, raw
// bodies are not.
TEST(HtmlParser, SerialisedDocumentsParseBackToTheSameTree)
{
    // The second text is the exact serialised form, which may differ from the input: blanks around
    // an expression go, and an unclosed p gains its end tag.
    const std::pair<std::string, std::string> cases[] = {
        {"&lt;b&gt;", "&lt;b&gt;"},
        {"<p>a &amp;amp; b</p>", "<p>a &amp;amp; b</p>"},
        {"<a title='say \"hi\" &amp; go'>", "<a title=\"say &quot;hi&quot; &amp; go\" />"},
        {"<textarea>a &lt;b&gt;</textarea>", "<textarea>a &lt;b&gt;</textarea>"},
        {"<option>1 &lt; 2</option>", "<option>1 &lt; 2</option>"},
        {"<script>if (a<b) x = '&lt;';</script>", "<script>if (a<b) x = '&lt;';</script>"},
        {"<style>a > b {}</style>", "<style>a > b {}</style>"},
        {"{{ a &lt; b }}", "{{a &lt; b}}"},
        {"<!-- <b>&amp; --><!DOCTYPE <x>", "<!-- <b>&amp; --><!DOCTYPE <x>"},
        {"<input disabled>", "<input disabled />"},
        {"<input value=\"\">", "<input value />"},
        {"<div><p>x<br></div>", "<div><p>x<br /></p></div>"},
    };
    for (const auto& [input, markup] : cases) {
        SCOPED_TRACE(input);
        const HtmlNodePtr first = parseHtml(input);
        EXPECT_EQ(first->toString(true), markup);
        // Comparing trees catches missing escapes: the text "<b>" written out raw would come back
        // as an element.
        EXPECT_EQ(dumpTree(*parseHtml(markup)), dumpTree(*first));
    }
}

TEST(HtmlParser, TextContentOfAParsedDocument)
{
    const HtmlNodePtr root = parseHtml("<p>Hello <b>World</b></p>");
    // Text pieces are joined without a separator; the blank comes from "Hello " itself.
    EXPECT_EQ(root->textContent(), "Hello World");
    EXPECT_EQ(root->children[0]->textContent(), "Hello World");
}

} // namespace
