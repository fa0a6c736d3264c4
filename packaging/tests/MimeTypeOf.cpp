// Prints the MIME type that Qt's MIME database gives each file named on the command line,
// one line per file: with --content from the file's bytes alone, with --default from its
// name and bytes together as a file manager or file dialog does. With --comment TYPE it
// prints the comment (the readable name) of TYPE instead. The packaging tests run it
// against a MIME database made of Kestrion's package only (XDG_DATA_HOME) and the system's.

#include <QCoreApplication>
#include <QMimeDatabase>
#include <QMimeType>
#include <QString>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: %s --content|--default FILE... | --comment TYPE\n", argv[0]);
        return 2;
    }
    const QMimeDatabase database;
    const QString mode = args.at(1);
    if (mode == QLatin1String("--comment")) {
        const QMimeType type = database.mimeTypeForName(args.at(2));
        if (!type.isValid()) {
            std::fprintf(stderr, "unknown MIME type %s\n", qPrintable(args.at(2)));
            return 1;
        }
        std::printf("%s\n", qPrintable(type.comment()));
        return 0;
    }
    QMimeDatabase::MatchMode match;
    if (mode == QLatin1String("--content")) {
        match = QMimeDatabase::MatchContent;
    } else if (mode == QLatin1String("--default")) {
        match = QMimeDatabase::MatchDefault;
    } else {
        std::fprintf(stderr, "unknown mode %s\n", qPrintable(mode));
        return 2;
    }
    for (qsizetype i = 2; i < args.size(); ++i)
        std::printf("%s\n", qPrintable(database.mimeTypeForFile(args.at(i), match).name()));
    return 0;
}
