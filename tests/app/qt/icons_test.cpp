// Every icon compiled into the window renders through Qt's SVG icon engine: a missing engine, a
// file Qt's SVG profile cannot parse or an icon drawn outside its view box would show as an empty
// button or list cell, which no other test notices.
#include <QColor>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtTest>
#include <cstdlib>

namespace {

class IconsTest : public QObject {
    Q_OBJECT

  private slots:
    void AgreedNamesArePresent() {
        const QStringList names =
            QDir(QStringLiteral(":/icons")).entryList({QStringLiteral("*.svg")}, QDir::Files);
        const QSet<QString> present(names.begin(), names.end());
        // The names the window, the installer and the docs refer to.
        const char* const agreed[] = {
            "sealcase", "archive",      "new",       "open",          "save",
            "decrypt",  "send",         "options",   "help",          "add",
            "remove",   "entry-stored", "entry-new", "entry-removed", "about",
        };
        for (const char* name : agreed) {
            QVERIFY2(present.contains(QString::fromLatin1(name) + QStringLiteral(".svg")), name);
        }
    }

    void EachIconRenders_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("size");
        const QStringList names =
            QDir(QStringLiteral(":/icons")).entryList({QStringLiteral("*.svg")}, QDir::Files);
        QVERIFY(!names.isEmpty());
        for (const QString& name : names) {
            for (const int size : {16, 48}) {
                const QString path = QStringLiteral(":/icons/") + name;
                QTest::newRow(qPrintable(QStringLiteral("%1@%2").arg(name).arg(size)))
                    << path << size;
            }
        }
    }

    // Drawn, not blank, and readable on a light and on a dark panel: laid over each, enough of
    // the icon stands apart from the panel. An icon of dark outline alone vanishes on a dark
    // panel, one of white alone on a light one.
    void EachIconRenders() {
        QFETCH(QString, path);
        QFETCH(int, size);
        const QIcon icon(path);
        QVERIFY(!icon.isNull());
        const QPixmap pixmap = icon.pixmap(size, size);
        QVERIFY2(!pixmap.isNull(), "no SVG icon engine, or the file does not parse");
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(image.width(), size);
        const int area = image.width() * image.height();
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) opaque += qAlpha(image.pixel(x, y)) >= 128;
        }
        QVERIFY2(opaque * 4 >= area,
                 qPrintable(QStringLiteral("only %1 of %2 pixels drawn").arg(opaque).arg(area)));
        QVERIFY2(opaque < area, "the icon fills its whole square: a block, not a shape");
        for (const QColor panel : {QColor(0xf4, 0xf4, 0xf4), QColor(0x26, 0x2a, 0x2f)}) {
            QImage over(image.size(), QImage::Format_ARGB32);
            over.fill(panel);
            QPainter(&over).drawImage(0, 0, image);
            int apart = 0;
            for (int y = 0; y < over.height(); ++y) {
                for (int x = 0; x < over.width(); ++x) {
                    apart += std::abs(qGray(over.pixel(x, y)) - qGray(panel.rgb())) >= 48;
                }
            }
            QVERIFY2(apart * 8 >= area,
                     qPrintable(QStringLiteral("on %1 only %2 of %3 pixels stand out")
                                    .arg(panel.name())
                                    .arg(apart)
                                    .arg(area)));
        }
    }
};

}  // namespace

QTEST_MAIN(IconsTest)
#include "icons_test.moc"
