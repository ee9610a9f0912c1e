// The streaming page reader: every element of the data object's list reaches the callback
// exactly as a parsed document would hold it, although one element's storage is reused for
// the next; everything else of the reply is kept.
#include "core/json_scan.h"
#include "core/page_reader.h"

#include <QObject>
#include <QTest>

#include <string>
#include <vector>

using Json = PageReader::Json;

namespace {

struct Read {
    bool ok = false;
    bool streamed = false;
    std::vector<std::string> items;  // each handed-over element, as JSON text
    std::string envelope;
};

Read readText(const std::string& text, const std::string& list = "products") {
    Read r;
    PageReader reader(list, [&r](const Json& item) { r.items.push_back(item.dump()); });
    r.ok = reader.read(text.data(), text.data() + text.size());
    r.streamed = reader.streamed();
    r.envelope = reader.envelope().dump();
    return r;
}

// Whether a and b hold the same value types throughout (dump() writes an unsigned and a
// signed integer alike).
bool sameTypes(const Json& a, const Json& b) {
    if (a.type() != b.type() || a.size() != b.size())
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

    // Only the data object's own list is streamed; anywhere else it stays in the document.
    void onlyTheDataListStreams_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("streamed");
        QTest::addColumn<int>("items");
        QTest::newRow("data list") << R"({"data":{"products":[{},{}]}})" << true << true << 2;
        QTest::newRow("list at the top") << R"({"products":[{},{}]})" << true << false << 0;
        QTest::newRow("list deeper") << R"({"data":{"x":{"products":[{}]}}})" << true << false << 0;
        QTest::newRow("list not an array")
            << R"({"data":{"products":{"a":[1]}}})" << true << false << 0;
        QTest::newRow("data not an object")
            << R"({"data":[{"products":[1]}]})" << true << false << 0;
        QTest::newRow("other list name") << R"({"data":{"customers":[{}]}})" << true << false << 0;
        QTest::newRow("after the data object")
            << R"({"data":{"a":{}},"b":{"c":{"products":[1]}}})" << true << false << 0;
        QTest::newRow("not JSON") << R"({"data":{"products":[{"a":1},{"a":)" << false << true << 1;
        QTest::newRow("trailing text") << R"({"data":{"products":[]}} x)" << false << true << 0;
        QTest::newRow("empty") << "" << false << false << 0;
    }
    void onlyTheDataListStreams() {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(bool, streamed);
        QFETCH(int, items);
        const Read r = readText(text.toStdString());
        QCOMPARE(r.ok, ok);
        QCOMPARE(r.streamed, streamed);
        QCOMPARE(int(r.items.size()), items);
    }

    // The reader's own scanner accepts and refuses what nlohmann's parser does and yields the
    // same document: every value type, escapes and surrogates, UTF-8 at its limits, numbers at
    // the edges of their types, and the faults around each.
    void scannerMatchesParser_data() {
        QTest::addColumn<QByteArray>("text");
        const char* rows[][2] = {
            {"every type", "{\"a\":[1,-2,3.5,\"x\",true,false,null,{},[]],\"b\":{\"c\":{\"d\":[[]]}}}"},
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
            {"UTF-8 of every length", "[\"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xED\x9F\xBF \xF4\x8F\xBF\xBF\"]"},
            {"overlong two bytes", "[\"\xC0\xAF\"]"},
            {"overlong three bytes", "[\"\xE0\x80\xAF\"]"},
            {"encoded surrogate", "[\"\xED\xA0\x80\"]"},
            {"beyond U+10FFFF", "[\"\xF4\x90\x80\x80\"]"},
            {"lone continuation", "[\"\x80\"]"},
            {"cut sequence", "[\"\xE2\x82\"]"},
            {"cut at the end", "[\"\xE2"},
            {"integers at their limits", "[0,-0,18446744073709551615,-9223372036854775808,9223372036854775807]"},
            {"integers beyond", "[18446744073709551616,-9223372036854775809,123456789012345678901234567890]"},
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
        };
        for (const auto& row : rows)
            QTest::newRow(row[0]) << QByteArray(row[1]);
        QTest::newRow("nul byte after the value") << QByteArray("{} \0x", 5);
        QTest::newRow("nul byte for a value") << QByteArray("[\0]", 3);
        QTest::newRow("nul byte in a string") << QByteArray("[\"a\0b\"]", 7);
    }
    void scannerMatchesParser() {
        QFETCH(QByteArray, text);
        const char* begin = text.constData();
        const char* end = begin + text.size();
        const Json expected = Json::parse(begin, end, nullptr, false);
        Json scanned;
        nlohmann::detail::json_sax_dom_parser<Json> dom(scanned, false);
        const bool ok = jsonscan::scan(begin, end, dom);
        QCOMPARE(ok, !expected.is_discarded());
        if (!ok)
            return;
        QCOMPARE(scanned.dump(), expected.dump());
        QVERIFY(sameTypes(scanned, expected));
    }

    // Nesting far deeper than any thread's stack allows for recursion is read.
    void deepNesting() {
        const int depth = 1'000'000;
        const QByteArray closed = QByteArray(depth, '[') + QByteArray(depth, ']');
        Json scanned;
        nlohmann::detail::json_sax_dom_parser<Json> dom(scanned, false);
        QVERIFY(jsonscan::scan(closed.constData(), closed.constData() + closed.size(), dom));
        const QByteArray open(depth, '[');
        Json unclosed;
        nlohmann::detail::json_sax_dom_parser<Json> dom2(unclosed, false);
        QVERIFY(!jsonscan::scan(open.constData(), open.constData() + open.size(), dom2));
    }

    // What the callback throws ends the read; the reader can read again afterwards.
    void callbackFailureEndsTheRead() {
        int seen = 0;
        PageReader reader("products", [&seen](const Json&) {
            if (++seen == 2)
                throw std::runtime_error("bad row");
        });
        const std::string text = R"({"data":{"products":[{"a":1},{"a":2},{"a":3}]}})";
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 reader.read(text.data(), text.data() + text.size()));
        QCOMPARE(seen, 2);
        seen = 10;
        QVERIFY(reader.read(text.data(), text.data() + text.size()));
        QCOMPARE(seen, 13);
        QVERIFY(reader.streamed());
    }
};

QTEST_GUILESS_MAIN(TestPageReader)
#include "test_page_reader.moc"
