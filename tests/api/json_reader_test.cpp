/*
 * Runs JSON bodies through decodeItem and decodeIDList and compares the outcome with exact error
 * texts or expected values. Failing bodies go through itemError and idsError, which turn a result
 * into plain text; bodies that must give an item mostly go through decodeOK, which hands the item
 * back. Together the tables fix an order of precedence: a syntax error anywhere in the body is
 * reported first, then the first kind mismatch in body order, and a value comes back when there is
 * neither. The helpers share no state, so the tests do not depend on each other's order.
 */
#include "api/json_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quire::api {
namespace {

// One failing body with its full message. The texts are compared for equality, so changing a
// single character of the reader's wording breaks rows here.
struct ErrorCase {
  // May hold a NUL. Such a row gives the length explicitly, as in std::string("\0", 1), because
  // construction from the bare literal would stop at the NUL and test an empty body, which has a
  // different message.
  std::string body;
  std::string error;
};

// Reduces a decode to its message, so that a row needs one comparison. A body that decodes gives
// "<no error>", which no row expects: a wrongly accepted body shows up as an ordinary mismatch,
// and error() is called on a failed result only.
std::string itemError(const std::string& body) {
  Result<Item> r = decodeItem(body);
  return r.ok() ? "<no error>" : r.error().message();
}

// The same reduction through decodeIDList, so that one body can be tried against two target types.
std::string idsError(const std::string& body) {
  Result<IDList> r = decodeIDList(body);
  return r.ok() ? "<no error>" : r.error().message();
}

// The wording depends on where the offending byte stands: "[1}" fails after an array element,
// "{\"id\": 1]" after a key:value pair. The byte is shown as the character with that number, not
// as part of a UTF-8 sequence: 0xA1 prints as U+00A1, written C2 A1, and a leading byte order mark
// is reported by its first byte, 0xEF, as U+00EF, written C3 AF.
TEST(JsonReaderTest, SyntaxErrors) {
  // A token cut off by the end of the body is an unexpected end, not a bad character: "tru" and
  // "1e-" could still have been completed. Once another byte follows, that byte is blamed, so "-"
  // reports the end while "[-]" reports the closing bracket.
  const std::vector<ErrorCase> cases = {
      // End of input inside or before the value.
      {"", "unexpected end of JSON input"},
      {" \t\r\n", "unexpected end of JSON input"},
      {"{", "unexpected end of JSON input"},
      {"{\"id\"", "unexpected end of JSON input"},
      {"{\"id\":", "unexpected end of JSON input"},
      {"{\"id\": 1", "unexpected end of JSON input"},
      {"{\"id\": 1,", "unexpected end of JSON input"},
      {"[1,", "unexpected end of JSON input"},
      {"\"abc", "unexpected end of JSON input"},
      {"\"\\", "unexpected end of JSON input"},
      {"\"\\u12", "unexpected end of JSON input"},
      {"tru", "unexpected end of JSON input"},
      {"-", "unexpected end of JSON input"},
      {"1.", "unexpected end of JSON input"},
      {"1e", "unexpected end of JSON input"},
      {"1e-", "unexpected end of JSON input"},
      // Every context.
      {"<html>", "invalid character '<' looking for beginning of value"},
      {"{\"id\": }", "invalid character '}' looking for beginning of value"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"[,1]", "invalid character ',' looking for beginning of value"},
      {"{1: 2}", "invalid character '1' looking for beginning of object key string"},
      {"{\"id\": 1,}", "invalid character '}' looking for beginning of object key string"},
      {"{\"id\" 1}", "invalid character '1' after object key"},
      {"{\"id\": 1 \"by\": 2}", "invalid character '\"' after object key:value pair"},
      {"{\"id\": 1]", "invalid character ']' after object key:value pair"},
      {"[1 2]", "invalid character '2' after array element"},
      {"[1}", "invalid character '}' after array element"},
      {"null x", "invalid character 'x' after top-level value"},
      {"{} {}", "invalid character '{' after top-level value"},
      {"\"a\nb\"", "invalid character '\\n' in string literal"},
      {"\"a\x01\"", "invalid character '\\x01' in string literal"},
      {"\"\\x\"", "invalid character 'x' in string escape code"},
      {"\"\\U0041\"", "invalid character 'U' in string escape code"},
      {"\"\\u12G4\"", "invalid character 'G' in \\u hexadecimal character escape"},
      {"-x", "invalid character 'x' in numeric literal"},
      {"[-]", "invalid character ']' in numeric literal"},
      {"1.e5", "invalid character 'e' after decimal point in numeric literal"},
      {"1ex", "invalid character 'x' in exponent of numeric literal"},
      {"1e+x", "invalid character 'x' in exponent of numeric literal"},
      {"tx", "invalid character 'x' in literal true (expecting 'r')"},
      {"trUe", "invalid character 'U' in literal true (expecting 'u')"},
      {"fx", "invalid character 'x' in literal false (expecting 'a')"},
      {"falze", "invalid character 'z' in literal false (expecting 's')"},
      {"nx", "invalid character 'x' in literal null (expecting 'u')"},
      {"nulL", "invalid character 'L' in literal null (expecting 'l')"},
      // A leading zero ends the number; the next digit is judged where it stands.
      {"01", "invalid character '1' after top-level value"},
      {"[01]", "invalid character '1' after array element"},
      {"{\"id\": 01}", "invalid character '1' after object key:value pair"},
      {"-01", "invalid character '1' after top-level value"},
      // The offending byte's form.
      {"'", "invalid character '\\'' looking for beginning of value"},
      {"\\", "invalid character '\\\\' looking for beginning of value"},
      {"\a", "invalid character '\\a' looking for beginning of value"},
      {"\b", "invalid character '\\b' looking for beginning of value"},
      {"\f", "invalid character '\\f' looking for beginning of value"},
      {"\v", "invalid character '\\v' looking for beginning of value"},
      {"\"\r\"", "invalid character '\\r' in string literal"},
      {"\"\t\"", "invalid character '\\t' in string literal"},
      {std::string("\0", 1), "invalid character '\\x00' looking for beginning of value"},
      {"\x1b", "invalid character '\\x1b' looking for beginning of value"},
      {"\x7f", "invalid character '\\x7f' looking for beginning of value"},
      // Non-printable bytes of 0x80 and more (C1 controls, no-break and
      // soft hyphen) are escaped, so that no error line drives a terminal.
      {"\x80", "invalid character '\\x80' looking for beginning of value"},
      {"\x9b[2J", "invalid character '\\x9b' looking for beginning of value"},
      {"[1\xa0]", "invalid character '\\xa0' after array element"},
      {"\xad", "invalid character '\\xad' looking for beginning of value"},
      {"\xa1", "invalid character '\xC2\xA1' looking for beginning of value"},
      {"[1\xff]", "invalid character '\xC3\xBF' after array element"},
      {"\xEF\xBB\xBFnull", "invalid character '\xC3\xAF' looking for beginning of value"},
      {"~", "invalid character '~' looking for beginning of value"},
  };
  for (const ErrorCase& c : cases) {
    // Many rows are also of the wrong kind for one of the two decoders: "[1,]" is no item and
    // "{\"id\": }" is no list. Both decoders must still give the syntax message, so one that
    // reported a mismatch before the whole body had been checked would fail here.
    EXPECT_EQ(itemError(c.body), c.error) << "body: " << c.body;
    // The check does not depend on what the body is decoded into.
    EXPECT_EQ(idsError(c.body), c.error) << "body: " << c.body;
  }
}

// A body nested `levels` deep, the outer object counted: the deep part is
// the value of a key that matches no field and ends with `innermost`.
std::string deepItem(int levels, char innermost) {
  // The outer object and the innermost pair take two of the levels, so 10000 levels leave 9998
  // arrays between them. levels must be at least 2: a negative count would become a huge unsigned
  // length for std::string.
  const int arrays = levels - 2;
  std::string s = "{\"x\": ";
  s += std::string(arrays, '[');
  // The innermost pair can be an object, so that the limit is met on a brace as well as on a
  // square bracket.
  s += innermost == '[' ? "[]" : "{}";
  s += std::string(arrays, ']');
  // A known key after the deep value shows that skipping stopped at the matching bracket and that
  // reading went on from there.
  s += ", \"id\": 5}";
  return s;
}

// The limit counts open objects and arrays together: 10000 levels decode, and the 10001st opening
// bracket fails. The deep part belongs to an unknown key, so these cases also show that a value
// which is skipped is held to the same limit as one that is stored.
TEST(JsonReaderTest, NestingLimit) {
  Result<Item> ok = decodeItem(deepItem(10000, '['));
  // ASSERT leaves the test on failure, so value() below is not called on a failed result. The
  // streamed message is evaluated only when the check fails, so error() is not called on a good
  // one.
  ASSERT_TRUE(ok.ok()) << ok.error().message();
  EXPECT_EQ(ok.value().ID, 5);
  EXPECT_EQ(itemError(deepItem(10001, '[')), "invalid character '[' exceeded max depth");
  EXPECT_EQ(itemError(deepItem(10001, '{')), "invalid character '{' exceeded max depth");
  // The limit fails on the opening bracket, even where the body ends there.
  EXPECT_EQ(itemError(std::string(10001, '[')), "invalid character '[' exceeded max depth");
  // With one bracket fewer the limit is not passed, so the reader reaches the end of the body and
  // reports that instead.
  EXPECT_EQ(itemError(std::string(10000, '[')), "unexpected end of JSON input");

  // For the id list a depth of 10000 is valid syntax but the wrong kind;
  // one more level is a syntax error, which wins.
  const auto nested = [](int levels) {
    return std::string(levels, '[') + std::string(levels, ']');
  };
  // The outermost array is the list itself. The second one stands where its first element should
  // be, which is why the message names int64 and not []int64.
  EXPECT_EQ(idsError(nested(10000)), "json: cannot unmarshal array into value of type int64");
  EXPECT_EQ(idsError(nested(10001)), "invalid character '[' exceeded max depth");
}

// A number's own text appears in the message when an int64 was wanted, as in "number 12.5 into
// Item.score"; for a string, bool, list or whole item it is just "number". A fraction or exponent
// rules a literal out by its form, not its value: 1.0 and 1E3 are whole numbers and are still
// refused. 9223372036854775808, one past the largest int64, gets the same message as those.
TEST(JsonReaderTest, KindMismatches) {
  // A list field can fail at two levels. A value that is no array is measured against []int64, as
  // in {"kids": {}}; a bad element is measured against int64 and named by the field without an
  // index, as in {"kids": [1, "2"]}. Good values before the first mismatch and bad ones after it
  // do not change the message: with id given as 1, 2.5 and "3", the 2.5 is reported.
  const std::vector<ErrorCase> items = {
      {"{\"score\": \"12\"}", "json: cannot unmarshal string into Item.score of type int64"},
      {"{\"score\": 12.5}", "json: cannot unmarshal number 12.5 into Item.score of type int64"},
      {"{\"time\": 1e9}", "json: cannot unmarshal number 1e9 into Item.time of type int64"},
      {"{\"id\": \"8863\"}", "json: cannot unmarshal string into Item.id of type int64"},
      {"{\"id\": 1.0}", "json: cannot unmarshal number 1.0 into Item.id of type int64"},
      {"{\"id\": 1E3}", "json: cannot unmarshal number 1E3 into Item.id of type int64"},
      {"{\"id\": -0.0e-0}", "json: cannot unmarshal number -0.0e-0 into Item.id of type int64"},
      {"{\"id\": 9223372036854775808}",
       "json: cannot unmarshal number 9223372036854775808 into Item.id of type int64"},
      {"{\"id\": -9223372036854775809}",
       "json: cannot unmarshal number -9223372036854775809 into Item.id of type int64"},
      {"{\"parent\": true}", "json: cannot unmarshal bool into Item.parent of type int64"},
      {"{\"poll\": {}}", "json: cannot unmarshal object into Item.poll of type int64"},
      {"{\"descendants\": [1]}",
       "json: cannot unmarshal array into Item.descendants of type int64"},
      // The place names the field's own key, whatever case the body used.
      {"{\"SCORE\": \"12\"}", "json: cannot unmarshal string into Item.score of type int64"},
      {"{\"by\": 5}", "json: cannot unmarshal number into Item.by of type string"},
      {"{\"type\": false}", "json: cannot unmarshal bool into Item.type of type string"},
      {"{\"text\": {\"a\": 1}}", "json: cannot unmarshal object into Item.text of type string"},
      {"{\"title\": []}", "json: cannot unmarshal array into Item.title of type string"},
      {"{\"url\": 1.5}", "json: cannot unmarshal number into Item.url of type string"},
      {"{\"dead\": \"yes\"}", "json: cannot unmarshal string into Item.dead of type bool"},
      {"{\"deleted\": 1}", "json: cannot unmarshal number into Item.deleted of type bool"},
      {"{\"kids\": {}}", "json: cannot unmarshal object into Item.kids of type []int64"},
      {"{\"kids\": \"1\"}", "json: cannot unmarshal string into Item.kids of type []int64"},
      {"{\"parts\": 3}", "json: cannot unmarshal number into Item.parts of type []int64"},
      {"{\"kids\": [1, \"2\"]}", "json: cannot unmarshal string into Item.kids of type int64"},
      {"{\"kids\": [1.5]}", "json: cannot unmarshal number 1.5 into Item.kids of type int64"},
      {"{\"parts\": [[1]]}", "json: cannot unmarshal array into Item.parts of type int64"},
      {"{\"parts\": [true]}", "json: cannot unmarshal bool into Item.parts of type int64"},
      // The top-level value.
      {"[]", "json: cannot unmarshal array into value of type Item"},
      {"\"x\"", "json: cannot unmarshal string into value of type Item"},
      {"5", "json: cannot unmarshal number into value of type Item"},
      {"true", "json: cannot unmarshal bool into value of type Item"},
      // The first mismatch in body order wins.
      {"{\"score\": \"a\", \"by\": 1}",
       "json: cannot unmarshal string into Item.score of type int64"},
      {"{\"by\": 1, \"score\": \"a\"}",
       "json: cannot unmarshal number into Item.by of type string"},
      {"{\"kids\": [1, {}, 2.5], \"score\": \"y\"}",
       "json: cannot unmarshal object into Item.kids of type int64"},
      {"{\"id\": 1, \"x\": [\"skipped\"], \"id\": 2.5, \"id\": \"3\"}",
       "json: cannot unmarshal number 2.5 into Item.id of type int64"},
      // A syntax error anywhere wins over a mismatch before it.
      {"{\"score\": \"12\",}", "invalid character '}' looking for beginning of object key string"},
      {"{\"score\": \"12\"} x", "invalid character 'x' after top-level value"},
      {"[1, 2", "unexpected end of JSON input"},
  };
  for (const ErrorCase& c : items) EXPECT_EQ(itemError(c.body), c.error) << "body: " << c.body;

  // A list has no field to name, so the messages say "value" for the whole body and for an element
  // alike; the type tells them apart, []int64 for the body and int64 for an element. The object
  // {"error": "denied"} is a mismatch here, while decodeItem accepts it as an item with nothing
  // set.
  const std::vector<ErrorCase> lists = {
      {"{}", "json: cannot unmarshal object into value of type []int64"},
      {"{\"error\": \"denied\"}", "json: cannot unmarshal object into value of type []int64"},
      {"\"1\"", "json: cannot unmarshal string into value of type []int64"},
      {"5", "json: cannot unmarshal number into value of type []int64"},
      {"false", "json: cannot unmarshal bool into value of type []int64"},
      {"[1, 2.5]", "json: cannot unmarshal number 2.5 into value of type int64"},
      {"[99999999999999999999]",
       "json: cannot unmarshal number 99999999999999999999 into value of type int64"},
      {"[1, \"2\"]", "json: cannot unmarshal string into value of type int64"},
      {"[[1]]", "json: cannot unmarshal array into value of type int64"},
      {"[{}]", "json: cannot unmarshal object into value of type int64"},
      {"[true, 2.5]", "json: cannot unmarshal bool into value of type int64"},
      {"[\"a\"] ]", "invalid character ']' after top-level value"},
  };
  for (const ErrorCase& c : lists) EXPECT_EQ(idsError(c.body), c.error) << "body: " << c.body;
}

// Decodes a body that must be accepted. It uses EXPECT because the ASSERT macros need a function
// that returns void. After a failure it returns a default Item instead of calling value(), so the
// caller's loop goes on; the recorded failure still fails the test, even where the row wants a
// default item.
Item decodeOK(const std::string& body) {
  Result<Item> r = decodeItem(body);
  EXPECT_TRUE(r.ok()) << "body: " << body << " error: " << r.error().message();
  return r.ok() ? r.value() : Item{};
}

// Repeated keys are applied in body order, and what null does depends on the field. A number,
// string or bool keeps what it had, so score 5 followed by null stays 5; a list is emptied, so
// kids [1] followed by null leaves none. A second array replaces the first: [1, 2] and then [3]
// gives {3}.
TEST(JsonReaderTest, ReadingRules) {
  // Starts from a default Item, so that a row names just the fields it changes. The setters must
  // take Item& because they edit this local object; a by-value parameter would change a copy and
  // lose the edit.
  const auto with = [](auto set) {
    Item item;
    set(item);
    return item;
  };
  struct Case {
    std::string body;
    // Compared as a whole, so a field set by mistake fails the row just as a missed one does.
    Item want;
  };
  const std::vector<Case> cases = {
      {"null", Item{}},
      {" \r\n\tnull\n", Item{}},
      {"{}", Item{}},
      {"{\"error\": \"denied\"}", Item{}},
      {"{\"ID\": 7, \"Kids\": [1]}", with([](Item& i) {
         i.ID = 7;
         i.Kids = {1};
       })},
      {"{\"iD\": 3, \"DeScEnDaNtS\": 4}", with([](Item& i) {
         i.ID = 3;
         i.Descendants = 4;
       })},
      // Keys outside ASCII that fold onto ours: the Kelvin sign and the long s.
      {"{\"\xE2\x84\xAAids\": [2], \"\xC5\xBF"
       "core\": 9}",
       with([](Item& i) {
         // The literal above is split after \xBF because a hex escape takes in all the hex digits
         // that follow, and the c of "core" is one.
         i.Kids = {2};
         i.Score = 9;
       })},
      {"{\"\\u0069d\": 9, \"\\u212Aids\": [1]}", with([](Item& i) {
         i.ID = 9;
         i.Kids = {1};
       })},
      // Near misses are unknown keys.
      {"{\"ids\": 1, \"i d\": 2, \"id \": 3, \"\xC4\xB0"
       "d\": 4}",
       Item{}},
      {"{\"id\": 1, \"id\": 2}", with([](Item& i) { i.ID = 2; })},
      {"{\"score\": 5, \"score\": null}", with([](Item& i) { i.Score = 5; })},
      {"{\"by\": \"a\", \"by\": null, \"dead\": true, \"dead\": null}", with([](Item& i) {
         i.By = "a";
         i.Dead = true;
       })},
      {"{\"deleted\": true, \"deleted\": false}", Item{}},
      {"{\"kids\": [1, null, 3]}", with([](Item& i) {
         // A null element is stored as 0 and keeps its place, so the list has as many entries as
         // the array.
         i.Kids = {1, 0, 3};
       })},
      {"{\"kids\": []}", Item{}},
      {"{\"kids\": [1], \"kids\": null}", Item{}},
      {"{\"kids\": [1, 2], \"kids\": [3]}", with([](Item& i) { i.Kids = {3}; })},
      {"{\"parts\": [4, 5], \"Parts\": []}", Item{}},
      {"{\"id\": -9223372036854775808, \"time\": 9223372036854775807, \"poll\": -0}",
       with([](Item& i) {
         // Both ends of the int64 range are accepted. -0 has neither fraction nor exponent, so it
         // counts as an integer and leaves Poll at 0.
         i.ID = INT64_MIN;
         i.Time = INT64_MAX;
       })},
      // Unknown keys are skipped whatever their value, brackets inside
      // strings included.
      {"{\"x\": {\"y\": [1, {\"z\": \"]}\\\"\"}, -2.5e3, true, null], \"w\": \"\\\\\"}, "
       "\"a\": \"}\", \"b\": [], \"c\": 1e5, \"d\": false, \"id\": 4}",
       with([](Item& i) { i.ID = 4; })},
      {" {\r\n\t\"id\" : 1 ,\"kids\":[ 1 ,2 ] , \"type\" :\"story\" } ", with([](Item& i) {
         i.ID = 1;
         i.Kids = {1, 2};
         i.Type = "story";
       })},
      {"{\"id\": 8863, \"deleted\": true, \"type\": \"story\", \"by\": \"dhouston\", \"time\": "
       "1175714200, \"text\": \"<p>hi\", \"dead\": true, \"parent\": 1, \"poll\": 2, \"kids\": "
       "[8952, 9224], \"url\": \"http://x.com/\", \"score\": 104, \"title\": \"My YC app\", "
       "\"parts\": [3], \"descendants\": 71}",
       Item{8863,
            true,
            "story",
            "dhouston",
            1175714200,
            "<p>hi",
            true,
            1,
            2,
            {8952, 9224},
            "http://x.com/",
            104,
            "My YC app",
            {3},
            71}},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeOK(c.body), c.want) << "body: " << c.body;
}

// A null body and an empty array both give an empty list, so a caller cannot tell them apart.
TEST(JsonReaderTest, IDLists) {
  struct Case {
    std::string body;
    IDList want;
  };
  const std::vector<Case> cases = {
      {"null", {}},
      {"[]", {}},
      {" [ ] ", {}},
      {"[8863]", {8863}},
      {"[1, null, 3]", {1, 0, 3}},
      {"\n[ -5 ,0,\t-9223372036854775808 ]\n", {-5, 0, INT64_MIN}},
  };
  for (const Case& c : cases) {
    Result<IDList> r = decodeIDList(c.body);
    // ASSERT ends the whole test at the first bad row, so later rows are not tried; going on would
    // call value() on a failed result.
    ASSERT_TRUE(r.ok()) << "body: " << c.body << " error: " << r.error().message();
    EXPECT_EQ(r.value(), c.want) << "body: " << c.body;
  }
}

// Bad UTF-8 is replaced byte by byte, not once for each sequence. The cut sequence E2 82 gives two
// U+FFFD, the overlong C0 AF two, the encoded surrogate ED A0 80 three, and F4 90 80 80, which
// lies above U+10FFFF, four.
TEST(JsonReaderTest, StringDecoding) {
  const std::string fffd = "\xEF\xBF\xBD";
  // Sixteen bytes. Rows put it on both sides of a special character, to cover the plain run that
  // leads up to it and the scan that resumes behind it.
  const std::string long8 = "0123456789abcdef";  // longer than one eight-byte step
  struct Case {
    std::string json;  // between the quotes, as written in the body
    std::string want;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {long8 + long8, long8 + long8},
      {"a\\\"b\\\\c\\/d", "a\"b\\c/d"},
      {"\\b\\f\\n\\r\\t", "\b\f\n\r\t"},
      {long8 + "\\n" + long8 + "\\\"", long8 + "\n" + long8 + "\""},
      {"\\u0041\\u00e9\\u20AC\\u0000", std::string("A\xC3\xA9\xE2\x82\xAC\0", 7)},
      {"\\u003cp\\u003e \\u0026", "<p> &"},
      // Surrogate pairs make one character; lone halves become U+FFFD.
      {"\\ud83d\\ude00", "\xF0\x9F\x98\x80"},
      {"\\uD834\\uDD1E!", "\xF0\x9D\x84\x9E!"},
      {"\\ud83d", fffd},
      {"\\ude00", fffd},
      {"\\ud83dx", fffd + "x"},
      {"\\ud83d\\u0041", fffd + "A"},
      {"\\ud83d\\n", fffd + "\n"},
      {"\\ude00\\ud83d", fffd + fffd},
      {"\\ud83d\\ud83d\\ude00", fffd + "\xF0\x9F\x98\x80"},
      // Valid UTF-8 stays; every byte that is not part of it becomes U+FFFD.
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {long8 + "\xC3\xA9" + long8, long8 + "\xC3\xA9" + long8},
      {"a\xFF"
       "b",
       "a" + fffd + "b"},
      {"a\xC3", "a" + fffd},
      {"\xC3\\n", fffd + "\n"},
      {"\xC0\xAF", fffd + fffd},
      {"\xED\xA0\x80", fffd + fffd + fffd},
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
      {"\xE2\x82", fffd + fffd},
  };
  for (const Case& c : cases) {
    // The text goes in as it is, so a row must not hold a bare quote or control character: the
    // first would end the string early and the second is a syntax error.
    const std::string body = "{\"title\": \"" + c.json + "\"}";
    EXPECT_EQ(decodeOK(body).Title, c.want) << "body: " << body;
    // Keys take the same decoding: the escaped or odd key matches nothing,
    // and the decoder finds the member after it.
    const std::string keyed = "{\"" + c.json + "\": 1, \"score\": 2}";
    // A new row must not decode to the name of a field: the 1 would be a kind mismatch for title,
    // for instance, and the body would no longer be accepted.
    EXPECT_EQ(decodeOK(keyed).Score, 2) << "body: " << keyed;
  }
}

}  // namespace
}  // namespace quire::api
