// The streaming page reader: every element of the data object's list reaches the callback
// exactly as a parsed document would hold it, although one element's storage is reused for
// the next; everything else of the reply is kept.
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
