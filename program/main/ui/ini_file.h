// The settings file: ordered sections of "key=value" lines. Section and key
// names are matched without regard to case when reading; writing keeps the
// order in which entries were added.
#pragma once
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

class IniFile {
public:
    struct Section {
        QString name;
        std::vector<std::pair<QString, QString>> entries;
    };

    bool load(const QString& path);  // false when the file cannot be read (reads as empty)
    void parse(const QByteArray& bytes);
    QByteArray serialise() const;  // sections without entries are left out
    bool save(const QString& path) const;

    // Reading
    QStringList values(const QString& section) const;  // all values in file order
    bool has(const QString& section, const QString& key) const;
    QString readString(const QString& section, const QString& key, const QString& def = {}) const;
    bool readBool(const QString& section, const QString& key, bool def) const;

    // Writing (appends; a new section goes to the end)
    void writeString(const QString& section, const QString& key, const QString& value);
    void writeBool(const QString& section, const QString& key, bool value) {
        writeString(section, key, value ? "1" : "0");
    }

    const std::vector<Section>& sections() const { return sections_; }

private:
    const Section* find(const QString& section) const;
    std::vector<Section> sections_;
};
