// The page reader and the JSON reader under it: every element of the page's list reaches the
// callback as a parsed document would hold it; everything else of the reply is kept; the
// reader accepts and refuses what nlohmann's parser does and yields the same values, within
// the limits on nesting and width.
#include "core/net/json_reader.h"
#include "core/net/page_reader.h"

#include <QObject>
#include <QTest>

#include <string>
#include <vector>

using Json = PageReader::Json;
using jsonread::Status;

namespace {

struct Read {
    Status status = Status::NotJson;
    bool ok = false;
    bool streamed = false;
    std::vector<std::string> items;  // each handed-over element, as JSON text
    std::string envelope;
};

Read readText(const std::string& text, const std::string& list = "products",
              jsonread::Limits limits = {}) {
    Read r;
    PageReader reader(
        list, [&r](PageReader::Element item) { r.items.push_back(jsonread::build(item).dump()); },
        limits);
    r.status = reader.read(text.data(), text.data() + text.size());
    r.ok = r.status == Status::Ok;
    r.streamed = reader.streamed();
    r.envelope = reader.envelope().dump();
    return r;
}

// The reply a page reader saw, its list put back where it streamed it from.
Json reassembled(const std::string& text, const std::string& list) {
    Json items = Json::array();
    PageReader reader(
        list, [&items](PageReader::Element item) { items.push_back(jsonread::build(item)); },
        jsonread::kStoredLimits);
    if (reader.read(text.data(), text.data() + text.size()) != Status::Ok)
        return Json(Json::value_t::discarded);
    Json reply = reader.takeEnvelope();
    if (reader.streamed()) {
        const bool inData = reply.contains("data") && reply["data"].is_object();
        (inData ? reply["data"] : reply)[list] = std::move(items);
    }
    return reply;
}

// Whether a and b hold the same kinds of value throughout. Integers are one kind: nlohmann
// reads -0 as a signed integer, the reader as an unsigned one, both the integer 0.
bool sameTypes(const Json& a, const Json& b) {
    const bool integers = a.is_number_integer() && b.is_number_integer();
    if ((!integers && a.type() != b.type()) || a.size() != b.size())
        return false;
    if (a.is_object()) {
        for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
            if (i.key() != j.key() || !sameTypes(*i, *j))
                return false;
    } else if (a.is_array()) {
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!sameTypes(a[i], b[i]))
                return false;
    }
    return true;
}

std::string nested(int depth, const std::string& inner = "1") {
    return std::string(std::size_t(depth), '[') + inner + std::string(std::size_t(depth), ']');
}

}  // namespace

class TestPageReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Elements that differ from the one before in members, order, types and nesting come out
    // as the parser reads them, never with a member left over from an earlier element.
    void elementsAsParsed_data() {
        QTest::addColumn<QString>("list");  // the JSON text of the data object's list
        QTest::newRow("same members") << R"([{"a":1,"b":"x"},{"a":2,"b":"y"}])";
        QTest::newRow("fewer members") << R"([{"a":1,"b":"x","c":null},{"a":2},{}])";
        QTest::newRow("more members")
            << R"([{"a":1},{"a":2,"b":"a text longer than any short-string buffer"}])";
        QTest::newRow("other order")
            << R"([{"a":1,"b":2,"c":3},{"c":4,"a":5},{"b":6,"a":7,"c":8}])";
        QTest::newRow("other types")
            << R"([{"a":"text","b":1.5},{"a":7,"b":"text"},{"a":[1,{"x":true}],"b":{"y":null}}])";
        QTest::newRow("nested lists and objects")
            << R"([{"a":{"b":{"c":[1,[2,3]]}}},{"a":{"b":{}}}])";
        QTest::newRow("not objects") << R"([1,"two",null,true,[3,4],{"five":5},[]])";
        QTest::newRow("repeated name: the last wins") << R"([{"a":1,"b":2},{"a":3,"a":4}])";
        QTest::newRow("empty") << "[]";
    }
    void elementsAsParsed() {
        QFETCH(QString, list);
        const std::string text =
            R"({"data":{"products":)" + list.toStdString() +
            R"(,"next_after":"P2","all_xids":["a","b"]},"meta":{"products":[9]}})";
        const Read r = readText(text);
        QVERIFY(r.ok);
        QVERIFY(r.streamed);
        std::vector<std::string> expected;
        for (const Json& item : Json::parse(list.toStdString()))
            expected.push_back(item.dump());
        QCOMPARE(r.items, expected);
        // The rest of the reply is kept; the list itself is not.
        QCOMPARE(
            r.envelope,
            std::string(
                R"({"data":{"products":null,"next_after":"P2","all_xids":["a","b"]},"meta":{"products":[9]}})"));
    }

    // Only the page's own list is streamed: the data object's, or the reply's when it has no
    // data object (the page Api::resultOf yields); anywhere else it stays in the document.
    void onlyThePageListStreams_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("streamed");
        QTest::addColumn<int>("items");
        QTest::newRow("data list") << R"({"data":{"products":[{},{}]}})" << true << true << 2;
        QTest::newRow("list at the top, no data") << R"({"products":[{},{}]})" << true << true << 2;
        QTest::newRow("list at the top beside data")
            << R"({"products":[{},{}],"data":{"a":1}})" << true << false << 0;
        QTest::newRow("list deeper") << R"({"data":{"x":{"products":[{}]}}})" << true << false << 0;
        QTest::newRow("list not an array")
            << R"({"data":{"products":{"a":[1]}}})" << true << false << 0;
        QTest::newRow("data not an object")
            << R"({"data":[{"products":[1]}]})" << true << false << 0;
        QTest::newRow("other list name") << R"({"data":{"customers":[{}]}})" << true << false << 0;
        QTest::newRow("after the data object")
            << R"({"data":{"a":{}},"b":{"c":{"products":[1]}}})" << true << false << 0;
        QTest::newRow("repeated list: the last wins")
            << R"({"data":{"products":[{}],"products":[{},{},{}]}})" << true << true << 3;
        QTest::newRow("repeated list, the last not an array")
            << R"({"data":{"products":[{}],"products":7}})" << true << false << 0;
        QTest::newRow("repeated data: the last wins")
            << R"({"data":{"products":[{}]},"data":{"products":[]}})" << true << true << 0;
        QTest::newRow("not JSON: nothing handed over")
            << R"({"data":{"products":[{"a":1},{"a":)" << false << false << 0;
        QTest::newRow("trailing text") << R"({"data":{"products":[{}]}} x)" << false << false << 0;
        QTest::newRow("empty") << "" << false << false << 0;
    }
    void onlyThePageListStreams() {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(bool, streamed);
        QFETCH(int, items);
        const Read r = readText(text.toStdString());
        QCOMPARE(r.ok, ok);
        QCOMPARE(r.streamed, streamed);
        QCOMPARE(int(r.items.size()), items);
    }

    // The reader accepts and refuses what nlohmann's parser does and yields the same document,
    // read whole and as a page (the list "a" streamed): every value type, escapes and
    // surrogates, UTF-8 at its limits, numbers at the edges of their types, and the faults
    // around each.
    void readerMatchesParser_data() {
        QTest::addColumn<QByteArray>("text");
        const char* rows[][2] = {
            {"every type",
             "{\"a\":[1,-2,3.5,\"x\",true,false,null,{},[]],\"b\":{\"c\":{\"d\":[[]]}}}"},
            {"white space", " \t\r\n{ \"a\" : [ 1 , 2 ] }\n "},
            {"scalar root", "42"},
            {"string root", "\"text\""},
            {"byte-order mark", "\xEF\xBB\xBF{\"a\":1}"},
            {"escapes", "[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\",\"\\u0041\\u00e9\\u20AC\\u0000\"]"},
            {"surrogate pair", "[\"\\ud83d\\ude00\"]"},
            {"lone high surrogate", "[\"\\ud83d\"]"},
            {"high surrogate then text", "[\"\\ud83dx\"]"},
            {"high surrogate then other escape", "[\"\\ud83d\\u0041\"]"},
            {"lone low surrogate", "[\"\\ude00\"]"},
            {"bad escape", "[\"\\x\"]"},
            {"short \\u", "[\"\\u12\"]"},
            {"bad hex", "[\"\\u12G4\"]"},
            {"raw control character", "[\"a\tb\"]"},
            {"UTF-8 of every length",
             "[\"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xED\x9F\xBF \xF4\x8F\xBF\xBF\"]"},
            {"overlong two bytes", "[\"\xC0\xAF\"]"},
            {"overlong three bytes", "[\"\xE0\x80\xAF\"]"},
            {"encoded surrogate", "[\"\xED\xA0\x80\"]"},
            {"beyond U+10FFFF", "[\"\xF4\x90\x80\x80\"]"},
            {"lone continuation", "[\"\x80\"]"},
            {"cut sequence", "[\"\xE2\x82\"]"},
            {"cut at the end", "[\"\xE2"},
            {"integers at their limits",
             "[0,-0,18446744073709551615,-9223372036854775808,9223372036854775807]"},
            {"integers beyond",
             "[18446744073709551616,-9223372036854775809,123456789012345678901234567890]"},
            {"floats", "[0.5,-0.0,1e3,1E+3,2.5e-3,1.7976931348623157e308,4.9e-324]"},
            {"float underflow", "[1e-400,-1e-400]"},
            {"float overflow", "[1e400]"},
            {"negative overflow", "[-1e400]"},
            {"leading zero", "[01]"},
            {"minus alone", "[-]"},
            {"plus sign", "[+1]"},
            {"bare point", "[.5]"},
            {"point without digits", "[1.]"},
            {"exponent without digits", "[1e]"},
            {"exponent sign only", "[1e+]"},
            {"number then letter", "[1x]"},
            {"literals", "[true,false,null]"},
            {"bad literal", "[tru]"},
            {"capital literal", "[True]"},
            {"empty input", ""},
            {"only space", "  "},
            {"trailing comma in array", "[1,]"},
            {"trailing comma in object", "{\"a\":1,}"},
            {"missing colon", "{\"a\" 1}"},
            {"name not a string", "{a:1}"},
            {"unclosed object", "{\"a\":1"},
            {"unclosed array", "[1,2"},
            {"mismatched close", "[1}"},
            {"unterminated string", "[\"abc"},
            {"two values", "1 2"},
            {"text after the value", "{} x"},
            {"repeated names", "{\"a\":1,\"a\":2}"},
            {"repeated names in a wide object",
             "{\"a\":[1],\"b\":2,\"c\":3,\"d\":4,\"e\":5,\"f\":6,\"g\":7,\"h\":8,\"i\":9,"
             "\"b\":20,\"j\":10,\"a\":[2,3],\"c\":{\"x\":1,\"x\":2}}"},
            {"page in data", "{\"data\":{\"a\":[{\"x\":1},2,[3]],\"n\":null},\"m\":1}"},
            {"page in data, repeated", "{\"data\":{\"a\":[1]},\"data\":{\"a\":[2],\"a\":[3,4]}}"},
            {"integers beyond, in exponents and fractions",
             "[1.123456789012345678901,0e123456789012345678901,1e-123456789012345678901,-"
             "18446744073709551616]"},
            {"integers beyond, inside strings", "[\"18446744073709551616\",18446744073709551616]"},
            {"integer beyond, then bad", "[18446744073709551616,tru]"},
        };
        for (const auto& row : rows)
            QTest::newRow(row[0]) << QByteArray(row[1]);
        QTest::newRow("nul byte after the value") << QByteArray("{} \0x", 5);
        QTest::newRow("nul byte for a value") << QByteArray("[\0]", 3);
        QTest::newRow("nul byte in a string") << QByteArray("[\"a\0b\"]", 7);
    }
    void readerMatchesParser() {
        QFETCH(QByteArray, text);
        const char* begin = text.constData();
        const char* end = begin + text.size();
        const Json expected = Json::parse(begin, end, nullptr, false);
        const jsonread::Result read =
            jsonread::read(begin, std::size_t(text.size()), jsonread::kStoredLimits);
        QCOMPARE(read.status == Status::Ok, !expected.is_discarded());
        const Json page = reassembled(text.toStdString(), "a");
        QCOMPARE(page.is_discarded(), expected.is_discarded());
        if (expected.is_discarded())
            return;
        QCOMPARE(read.value.dump(), expected.dump());
        QVERIFY(sameTypes(read.value, expected));
        QCOMPARE(page.dump(), expected.dump());
        QVERIFY(sameTypes(page, expected));
    }

    // Nesting beyond the limit is refused as over the limit, before anything recursive sees
    // it, however deep it goes and whether or not it is closed; up to the limit it is read.
    void nestingLimit_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("status");
        const int limit = int(jsonread::kMaxDepth);
        const auto row = [](const char* name, const std::string& text, Status status) {
            QTest::newRow(name) << QByteArray::fromStdString(text) << int(status);
        };
        row("at the limit", nested(limit), Status::Ok);
        row("one beyond", nested(limit + 1), Status::OverLimit);
        std::string objects;
        for (int i = 0; i <= limit; ++i)
            objects += "{\"a\":";
        objects += "1" + std::string(std::size_t(limit + 1), '}');
        row("objects one beyond", objects, Status::OverLimit);
        row("100,000 deep", nested(100'000), Status::OverLimit);
        row("100,000 deep, unclosed", std::string(100'000, '['), Status::NotJson);
        row("deep inside a product",
            "{\"data\":{\"products\":[{\"xid\":\"p1\"},{\"tags\":" + nested(100'000) + "}]}}",
            Status::OverLimit);
    }
    void nestingLimit() {
        QFETCH(QByteArray, text);
        QFETCH(int, status);
        const jsonread::Result read = jsonread::read(text.constData(), std::size_t(text.size()));
        QCOMPARE(int(read.status), status);
        const Read page = readText(text.toStdString());
        QCOMPARE(int(page.status), status);
        if (status == int(Status::OverLimit))
            QVERIFY(page.items.empty());
    }

    // An object wider or a list longer than the limits is refused as over the limit; the
    // page's own list may hold any number of elements, each of them held to the limits.
    void widthLimits_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("items");
        QTest::newRow("object at the limit") << R"({"a":1,"b":2,"c":3})" << int(Status::Ok) << 0;
        QTest::newRow("object beyond")
            << R"({"a":1,"b":2,"c":3,"d":4})" << int(Status::OverLimit) << 0;
        QTest::newRow("repeated names count")
            << R"({"a":1,"a":2,"a":3,"a":4})" << int(Status::OverLimit) << 0;
        QTest::newRow("list at the limit") << R"({"x":[1,2,3]})" << int(Status::Ok) << 0;
        QTest::newRow("list beyond") << R"({"x":[1,2,3,4]})" << int(Status::OverLimit) << 0;
        QTest::newRow("the page's list is not limited")
            << R"({"data":{"products":[1,2,3,4,5,6]}})" << int(Status::Ok) << 6;
        QTest::newRow("a list in an element is")
            << R"({"data":{"products":[1,[1,2,3,4]]}})" << int(Status::OverLimit) << 1;
        QTest::newRow("an element too wide")
            << R"({"data":{"products":[{"a":1,"b":2,"c":3,"d":4}]}})" << int(Status::OverLimit)
            << 0;
        QTest::newRow("the page too wide")
            << R"({"data":{"products":[],"a":1,"b":2,"c":3}})" << int(Status::OverLimit) << 0;
        QTest::newRow("the id list beside it is limited")
            << R"({"data":{"products":[],"all_xids":[1,2,3,4]}})" << int(Status::OverLimit) << 0;
    }
    void widthLimits() {
        QFETCH(QString, text);
        QFETCH(int, status);
        QFETCH(int, items);
        jsonread::Limits limits;
        limits.members = 3;
        limits.elements = 3;
        const Read page = readText(text.toStdString(), "products", limits);
        QCOMPARE(int(page.status), status);
        QCOMPARE(int(page.items.size()), items);
        if (!page.streamed) {
            const std::string t = text.toStdString();
            QCOMPARE(int(jsonread::read(t.data(), t.size(), limits).status), status);
        }
    }

    // What the callback throws ends the read; the reader can read again afterwards.
    void callbackFailureEndsTheRead() {
        int seen = 0;
        PageReader reader("products", [&seen](PageReader::Element) {
            if (++seen == 2)
                throw std::runtime_error("bad row");
        });
        const std::string text = R"({"data":{"products":[{"a":1},{"a":2},{"a":3}]}})";
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 reader.read(text.data(), text.data() + text.size()));
        QCOMPARE(seen, 2);
        seen = 10;
        QCOMPARE(reader.read(text.data(), text.data() + text.size()), Status::Ok);
        QCOMPARE(seen, 13);
        QVERIFY(reader.streamed());
    }
};

QTEST_GUILESS_MAIN(TestPageReader)
#include "test_page_reader.moc"
