// Encrypts one file into an archive through QtDBus.
//   qtdbus_example ARCHIVE FILE PASSWORD
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QStringList>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: qtdbus_example ARCHIVE FILE PASSWORD\n");
        return 2;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusInterface factory("Sealedchamber.Archive", "/Sealedchamber/Archive",
                           "Sealedchamber.ArchiveFactory", bus);
    const QDBusReply<QDBusObjectPath> path = factory.call("Create");
    if (!path.isValid()) {
        std::fprintf(stderr, "%s\n", qPrintable(path.error().message()));
        return 1;
    }
    QDBusInterface archive("Sealedchamber.Archive", path.value().path(), "Sealedchamber.Archive",
                           bus);
    archive.setTimeout(60 * 60 * 1000);  // a call replies when its work is done
    archive.setProperty("NoGUI", true);

    // Every argument travels as a variant; an empty array stands for an omitted one.
    const auto v = [](const QVariant& value) { return QVariant::fromValue(QDBusVariant(value)); };
    const QVariant omitted = v(QStringList());
    const QDBusReply<bool> ok = archive.call("Encrypt", v(QString::fromLocal8Bit(argv[1])),
                                             v(QStringList{QString::fromLocal8Bit(argv[2])}),
                                             v(QString::fromLocal8Bit(argv[3])), omitted, omitted);
    int status = 0;
    if (!ok.isValid()) {
        std::fprintf(stderr, "%s\n", qPrintable(ok.error().message()));
        status = 1;
    } else if (!ok.value()) {
        const QDBusReply<QString> text = archive.call("GetErrorText");
        std::fprintf(stderr, "%s\n", qPrintable(text.value()));
        status = 1;
    } else {
        std::printf("encrypted %s\n", argv[1]);
    }
    archive.call("Release");
    return status;
}
