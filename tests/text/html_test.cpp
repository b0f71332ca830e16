#include "text/html.h"

#include <gtest/gtest.h>

#include <string>

namespace quire::text {
namespace {

struct Case {
  std::string in;
  std::string want;
};

void expectAll(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(stripHTML(c.in), c.want) << "input: " << c.in;
}

TEST(StripHTML, MarkupAndOrderOfSteps) {
  expectAll({
      {"", ""},
      {"plain text, no markup at all", "plain text, no markup at all"},
      {"First<p>Second", "First\n\nSecond"},
      {"<p>Hello", "\n\nHello"},
      {"<p><p>", "\n\n\n\n"},
      {"<P>x</p>y", "xy"},
      {"<p class=\"c\">x", "x"},
      {"<a href=\"https://example.com/?a=1&b=2\">label</a>", "label"},
      {"a<b>b</b> <i>c</i> <B>d</B>", "ab c d"},
      {"<pre><code>x = 1;\n</code></pre>", "x = 1;\n"},
      // A paragraph mark that only appears once an italic tag is gone gets
      // no line feeds: the bracket removal takes it.
      {"<<i>p>x", "x"},
      // A tag that an earlier removal brings about is handled by a later
      // step; an unclosed "<" before it shows whether it went then.
      {"a < b <<i>/i> c", "a < b  c"},
      {"a < <<i>b>c", "a < c"},
      {"a < <</i>/b>c", "a < c"},
      {"x <y", "x <y"},
      {"<x <y> z>", " z>"},
      {"a < b <i>c</i> > d", "a  d"},
      {"a > b", "a > b"},
      {"a <b", "a <b"},
      {"<a>b<c", "b<c"},
      {"<<>>", ">"},
      {"  \n\nkeep  spacing\n\n", "  \n\nkeep  spacing\n\n"},
      // Bytes outside references and removed spans pass unchanged.
      {"\xff<b>\xfe<x>\xc3", "\xff\xfe\xc3"},
  });
}

TEST(StripHTML, TagsGoBeforeReferencesAreDecodedOnce) {
  // An escaped sign or tag is text the author wrote: it shows as written,
  // and the text around it stays.
  expectAll({
      {"It&#x27;s &amp; more", "It's & more"},
      {"a &lt; b", "a < b"},
      {"a &lt; b and c &gt; d", "a < b and c > d"},
      {"GPU cloud &lt;&gt; GPU client", "GPU cloud <> GPU client"},
      {"&lt;p&gt;x", "<p>x"},
      {"&#60;i&#62;y", "<i>y"},
      {"&#38;amp; &#60;b&#62;", "&amp; <b>"},
      {"a &ltb> c", "a <b> c"},
      {"x &lt; y <a href=\"u\">link</a> z", "x < y link z"},
      {"<pre><code>vector&lt;int&gt; v;\n</code></pre>", "vector<int> v;\n"},
      // A reference inside a removed tag goes with it; one that a removed
      // span held apart is decoded once the span is gone.
      {"<a href=\"?a=1&amp;b=&lt;\">x</a>", "x"},
      {"&l<x>t;", "<"},
      {"&amp;lt;", "&lt;"},
      {"&#38;lt;", "&lt;"},
      {"&amp;amp;", "&amp;"},
  });
}

TEST(StripHTML, NamedReferences) {
  expectAll({
      {"&amp x", "& x"},
      {"&ampx", "&x"},
      {"&amp", "&"},
      {"&lt", "<"},
      {"&AMP;", "&"},
      {"&copy2024", "\u00a92024"},
      {"&nbsp;", "\u00a0"},
      {"AT&T", "AT&T"},
      {"&hellip x", "&hellip x"},
      {"&hellip;", "\u2026"},
      // Longest match: "not" is a legacy name, "notin;" a longer one.
      {"&notit;", "\u00acit;"},
      {"&notin;", "\u2209"},
      {"&not;", "\u00ac"},
      {"&notinx", "\u00acinx"},
      {"&foo;", "&foo;"},
      {"&Amp;", "&Amp;"},
      {"&CounterClockwiseContourIntegral;", "\u2233"},
      // A run longer than every name can still begin with a legacy name.
      {"&ampxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx;", "&xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx;"},
      // Names that stand for two code points.
      {"&NotEqualTilde;", "\u2242\u0338"},
      {"&fjlig;", "fj"},
      {"&", "&"},
      {"a&", "a&"},
      {"&;", "&;"},
      {"& amp;", "& amp;"},
      {"&&amp;", "&&"},
  });
}

TEST(StripHTML, NumericReferences) {
  expectAll({
      {"&#65;", "A"},
      {"&#x41;", "A"},
      {"&#X41;", "A"},
      {"&#x6a;&#x6A;", "jj"},
      {"&#65x", "Ax"},
      {"&#x41g", "Ag"},
      {"&#0000000065;", "A"},
      {"&#0;", "\ufffd"},
      {"&#x0;", "\ufffd"},
      {"&#xD800;", "\ufffd"},
      {"&#57343;", "\ufffd"},
      {"&#x10FFFF;", "\U0010ffff"},
      {"&#x110000;", "\ufffd"},
      {"&#99999999999999999999999999999999999999;", "\ufffd"},
      {"&#xFFFFFFFFFFFFFFFFFFFFFFFF41;", "\ufffd"},
      // Digit runs that would wrap around to "A" in 32 or 64 bits.
      {"&#4294967361;", "\ufffd"},
      {"&#18446744073709551681;", "\ufffd"},
      {"&#x100000041;", "\ufffd"},
      {"&#x10000000000000041;", "\ufffd"},
      {"&#xFFFF;", "\uffff"},
      {"&#128;", "\u20ac"},
      {"&#x80;", "\u20ac"},
      {"&#x81;", "\u0081"},
      {"&#x8D;&#x8F;&#x90;&#x9D;", "\u008d\u008f\u0090\u009d"},
      {"&#150;", "\u2013"},
      {"&#x9F;", "\u0178"},
      {"&#xA0;", "\u00a0"},
      {"&#27;[31m", "\x1b[31m"},
      {"&#13;", "\r"},
      {"&#", "&#"},
      {"&#;", "&#;"},
      {"&#x", "&#x"},
      {"&#x;", "&#x;"},
      {"&#xg;", "&#xg;"},
      {"&#a", "&#a"},
      {"&#&#65;", "&#A"},
  });
}

}  // namespace
}  // namespace quire::text
