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
    const int none = int(ServiceEffect::None), gf = int(ServiceEffect::AppendGf),
              obs3 = int(ServiceEffect::ReplaceObs3);

    QTest::newRow("zero") << "0"
                          << "0"
                          << "" << 0 << none;
    QTest::newRow("empty") << ""
                           << "0"
                           << "" << 0 << none;
    QTest::newRow("40010 has no name") << "40010"
                                       << "2"
                                       << "" << 1 << none;
    QTest::newRow("40096 SEDEX") << "40096"
                                 << "2"
                                 << "SEDEX" << 1 << none;
    QTest::newRow("41009 SEDEX not italic") << "41009"
                                            << "2"
                                            << "SEDEX" << 0 << none;
    QTest::newRow("41408 repost") << "41408"
                                  << "2"
                                  << "SEDEX" << 0 << obs3;
    QTest::newRow("40215 SEDEX 10") << "40215"
                                    << "2"
                                    << "SEDEX 10" << 0 << none;
    QTest::newRow("41599 SEDEX Hoje") << "41599"
                                      << "2"
                                      << "SEDEX Hoje" << 0 << none;
    QTest::newRow("41572 SEDEX 12") << "41572"
                                    << "2"
                                    << "SEDEX 12" << 0 << none;
    QTest::newRow("81850 e-SEDEX") << "81850"
                                   << "2"
                                   << "e-SEDEX" << 1 << none;
    QTest::newRow("41106 has no name") << "41106"
                                       << "1"
                                       << "" << 0 << none;
    QTest::newRow("41068 PAC") << "41068"
                               << "1"
                               << "PAC" << 0 << none;
    QTest::newRow("41300 GF") << "41300"
                              << "1"
                              << "PAC" << 0 << gf;
    QTest::newRow("41270 GF") << "41270"
                              << "1"
                              << "PAC" << 0 << gf;
    QTest::newRow("41491 repost") << "41491"
                                  << "1"
                                  << "PAC" << 0 << obs3;
    QTest::newRow("10014 CARTA") << "10014"
                                 << "3"
                                 << "CARTA" << 0 << none;
    QTest::newRow("unknown code") << "99999"
                                  << ""
                                  << "" << 0 << none;
    QTest::newRow("blank before") << " 40096"
                                  << ""
                                  << "" << 0 << none;
    QTest::newRow("blank after") << "40096 "
                                 << ""
                                 << "" << 0 << none;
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
    QCOMPARE(codes.size(), 35);
    QCOMPARE(families.value("2"), 23);
    QCOMPARE(families.value("1"), 8);
    QCOMPARE(families.value("3"), 4);
    QCOMPARE(italic,
             (QStringList{"40010", "40045", "40126", "40096", "40436", "40444", "40568", "40606",
                          "41556", "81019", "81027", "81035", "81868", "81833", "81850"}));
    QCOMPARE(gf, (QStringList{"41300", "41378", "41270"}));
    QCOMPARE(obs3, (QStringList{"41408", "41491"}));
    QCOMPARE(core::kRepostagemText, QString("Repostagem - Entregue pelos Correios"));
}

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
    const QByteArray f = family.toLatin1();
    QCOMPARE(QString(core::contractFamily(f.constData(), QStringView(contract))), expected);
    QCOMPARE(QString(core::contractFamily(f.constData(), QByteArrayView(contract.toUtf8()))),
             expected);
}

QTEST_APPLESS_MAIN(TestServiceTable)
#include "tst_servicetable.moc"
