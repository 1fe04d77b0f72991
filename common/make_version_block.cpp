// make-version-block TEMPLATE OUT.cpp: the build tool that turns a program's filled version
// template into a source file placing its version block in the section ".orvex_version".
#include "common/FileVersionInfo.h"
#include "common/VersionResource.h"

#include <QFile>
#include <QString>
#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-version-block TEMPLATE OUT.cpp\n");
        return 2;
    }
    const QString in = QFile::decodeName(argv[1]);
    QFile file(in);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "make-version-block: cannot read %s\n", argv[1]);
        return 1;
    }
    QString error;
    const std::optional<VersionResource> resource = ParseVersionTemplate(QString::fromUtf8(file.readAll()), &error);
    if (!resource) {
        std::fprintf(stderr, "%s: %s\n", argv[1], qPrintable(error));
        return 1;
    }
    const QByteArray block = BuildVersionBlock(*resource);
    QByteArray out = "// Made at build time by make-version-block; do not edit.\n"
                     "namespace {\n"
                     "[[gnu::used, gnu::retain, gnu::aligned(4), gnu::section(\"";
    out += VersionSectionName;
    out += "\")]]\nconst unsigned char versionBlock[] = {";
    for (qsizetype i = 0; i < block.size(); ++i) {
        out += (i % 16 == 0) ? "\n   " : "";
        out += ' ';
        out += QByteArray::number(quint8(block[i]));
        out += ',';
    }
    out += "\n};\n}  // namespace\n";
    QFile target(QFile::decodeName(argv[2]));
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate) || target.write(out) != out.size()) {
        std::fprintf(stderr, "make-version-block: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
