/*
 * Checks the postal service table through its two lookups, by text view and by byte view, which
 * must agree on every row. A code matches only as exact text. Each of the 35 listed codes returns
 * its family, printed name, italic mark and effect; the zero code and the empty code return family
 * "0"; any other text, blanks or leading zeros included, returns an empty family. A walk over
 * serviceTable() checks the table's size, its family counts and the order of marked rows, and
 * contractFamily is checked to put "0" in place of the family when the contract is empty or zero.
 */
#include <QSet>
#include <QtTest>

#include "core/ServiceTable.h"

using core::ServiceEffect;

class TestServiceTable : public QObject {
    Q_OBJECT

  private slots:
    void lookUp_data();
    void lookUp();
    void tableShape();
    void contractRule_data();
    void contractRule();
};

void TestServiceTable::lookUp_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("italic");
    QTest::addColumn<int>("effect");
    // Effects are compared as ints so they can be carried in data columns.
    const int none = int(ServiceEffect::None), gf = int(ServiceEffect::AppendGf),
              obs3 = int(ServiceEffect::ReplaceObs3);

    // Every code of the postal service table: family, printed name, italic mark, effect.
    struct Row {
        const char* code;
        const char* family;
        const char* name;
        int italic;
        int effect;
    };
    // clang-format off
    const Row table[] = {
        {"40010", "2", "", 1, none},
        {"40045", "2", "SEDEX", 1, none},
        {"40126", "2", "SEDEX", 1, none},
        {"40215", "2", "SEDEX 10", 0, none},
        {"41564", "2", "SEDEX 10", 0, none},
        {"40290", "2", "SEDEX Hoje", 0, none},
        {"41599", "2", "SEDEX Hoje", 0, none},
        {"40096", "2", "SEDEX", 1, none},
        {"40436", "2", "SEDEX", 1, none},
        {"40444", "2", "SEDEX", 1, none},
        {"40568", "2", "SEDEX", 1, none},
        {"40606", "2", "SEDEX", 1, none},
        {"41556", "2", "SEDEX", 1, none},
        {"41408", "2", "SEDEX", 0, obs3},
        {"41106", "1", "", 0, none},
        {"41211", "1", "PAC", 0, none},
        {"41602", "1", "PAC", 0, none},
        {"41068", "1", "PAC", 0, none},
        {"41300", "1", "PAC", 0, gf},
        {"41378", "1", "PAC", 0, gf},
        {"41270", "1", "PAC", 0, gf},
        {"41491", "1", "PAC", 0, obs3},
        {"81019", "2", "e-SEDEX", 1, none},
        {"81027", "2", "e-SEDEX", 1, none},
        {"81035", "2", "e-SEDEX", 1, none},
        {"81868", "2", "e-SEDEX", 1, none},
        {"81833", "2", "e-SEDEX", 1, none},
        {"81850", "2", "e-SEDEX", 1, none},
        {"10065", "3", "CARTA", 0, none},
        {"41009", "2", "SEDEX", 0, none},
        {"10138", "3", "CARTA", 0, none},
        {"40169", "2", "SEDEX 12", 0, none},
        {"41572", "2", "SEDEX 12", 0, none},
        {"10014", "3", "CARTA", 0, none},
        {"10030", "3", "CARTA", 0, none},
    };
    // clang-format on
    for (const Row& r : table)
        QTest::addRow("%s", r.code) << r.code << r.family << r.name << r.italic << r.effect;

    // Codes that are no row of the table.
    QTest::newRow("zero") << "0"
                          << "0"
                          << "" << 0 << none;
    // The empty code is treated as the zero code, giving family "0".
    QTest::newRow("empty") << ""
                           << "0"
                           << "" << 0 << none;
    QTest::newRow("unknown code") << "99999"
                                  << ""
                                  << "" << 0 << none;
    // Nothing is trimmed, so a blank on either side makes the code unknown.
    QTest::newRow("blank before") << " 40096"
                                  << ""
                                  << "" << 0 << none;
    QTest::newRow("blank after") << "40096 "
                                 << ""
                                 << "" << 0 << none;
    // Codes compare as text, so a leading zero makes a different code; the same holds for " 0" and
    // "00", which are not the zero code.
    QTest::newRow("leading zero") << "040096"
                                  << ""
                                  << "" << 0 << none;
    QTest::newRow("zero with a blank") << " 0"
                                       << ""
                                       << "" << 0 << none;
    QTest::newRow("double zero") << "00"
                                 << ""
                                 << "" << 0 << none;
}

void TestServiceTable::lookUp() {
    QFETCH(QString, code);
    QFETCH(QString, family);
    QFETCH(QString, name);
    QFETCH(int, italic);
    QFETCH(int, effect);
    // Both overloads must give the same step; the byte view gets the code as UTF-8.
    for (const core::ServiceStep& s : {core::lookUpService(QStringView(code)),
                                       core::lookUpService(QByteArrayView(code.toUtf8()))}) {
        QCOMPARE(QString(s.family), family);
        QCOMPARE(QString(s.name), name);
        QCOMPARE(s.italic, italic);
        QCOMPARE(int(s.effect), effect);
    }
}

void TestServiceTable::tableShape() {
    QSet<QString> codes;
    QMap<QString, int> families;
    QStringList italic, gf, obs3;
    for (int i = 0; i < core::kServiceRowCount; ++i) {
        const core::ServiceRow& row = core::serviceTable()[i];
        codes << row.code;
        ++families[row.family];
        if (row.italic) italic << row.code;
        if (row.effect == ServiceEffect::AppendGf) gf << row.code;
        if (row.effect == ServiceEffect::ReplaceObs3) obs3 << row.code;
    }
    // The family counts add up to 23 + 8 + 4 = 35 rows, so 35 distinct codes also means that no
    // code appears twice.
    QCOMPARE(codes.size(), 35);
    QCOMPARE(families.value("2"), 23);
    QCOMPARE(families.value("1"), 8);
    QCOMPARE(families.value("3"), 4);
    // These lists are compared in order, so the walk must meet the marked rows in the table's
    // order.
    QCOMPARE(italic,
             (QStringList{"40010", "40045", "40126", "40096", "40436", "40444", "40568", "40606",
                          "41556", "81019", "81027", "81035", "81868", "81833", "81850"}));
    QCOMPARE(gf, (QStringList{"41300", "41378", "41270"}));
    QCOMPARE(obs3, (QStringList{"41408", "41491"}));
    QCOMPARE(core::kRepostagemText, QString("Repostagem - Entregue pelos Correios"));
}

// An empty or "0" contract turns any family into "0", unknown codes included. Any other contract
// keeps the family as it is, even an empty one, and " 0" counts as a contract since nothing is
// trimmed.
void TestServiceTable::contractRule_data() {
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("contract");
    QTest::addColumn<QString>("expected");
    QTest::newRow("contract keeps the family") << "2"
                                               << "9912345678"
                                               << "2";
    QTest::newRow("zero contract") << "2"
                                   << "0"
                                   << "0";
    QTest::newRow("empty contract") << "1"
                                    << ""
                                    << "0";
    QTest::newRow("unknown code, zero contract") << ""
                                                 << "0"
                                                 << "0";
    QTest::newRow("unknown code keeps empty") << ""
                                              << "123"
                                              << "";
    QTest::newRow("contract with a blank is a contract") << "3"
                                                         << " 0"
                                                         << "3";
}

void TestServiceTable::contractRule() {
    QFETCH(QString, family);
    QFETCH(QString, contract);
    QFETCH(QString, expected);
    // The Latin-1 bytes stay alive in f for the whole call, since contractFamily gets only a
    // pointer to them.
    const QByteArray f = family.toLatin1();
    QCOMPARE(QString(core::contractFamily(f.constData(), QStringView(contract))), expected);
    QCOMPARE(QString(core::contractFamily(f.constData(), QByteArrayView(contract.toUtf8()))),
             expected);
}

// Runs the tests without creating an application object.
QTEST_APPLESS_MAIN(TestServiceTable)
#include "tst_servicetable.moc"
