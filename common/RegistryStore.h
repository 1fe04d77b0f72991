#pragma once
// The registry in a portable form: machine-wide and per-user roots of keys with typed values.
// The portable backend keeps one file per root ("machine.reg", "user.reg") in the registry-export
// text format; a parsed file is reused while it is unchanged on disk, writes are locked and atomic.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

enum class RegRoot { LocalMachine, CurrentUser };
enum class RegType { String = 1, ExpandString = 2, Binary = 3, Dword = 4 };

struct RegValue {
    RegType type = RegType::String;
    // The value's bytes. REG_SZ: UTF-8 text, usually with its NUL, so that every character of a
    // path or name is kept; other types as the registry holds them.
    QByteArray data;
};

class RegistryStore {
public:
    virtual ~RegistryStore() = default;
    // Opening "with all access" needs write rights on the root; a query open does not.
    virtual bool CanOpenKey(RegRoot root, const QString &keyPath, bool allAccess) = 0;
    virtual std::optional<RegValue> QueryValue(RegRoot root, const QString &keyPath, const QString &valueName) = 0;
    // Creates missing keys along the path.
    virtual bool SetValue(RegRoot root, const QString &keyPath, const QString &valueName, const RegValue &value) = 0;
    // Several values of one key in one store (all or none where the backend allows it); the
    // default sets them one by one and answers whether every one was set.
    virtual bool SetValues(RegRoot root, const QString &keyPath, const QList<QPair<QString, RegValue>> &values);
    virtual bool DeleteValue(RegRoot root, const QString &keyPath, const QString &valueName) = 0;
    // The file that holds a root, for messages; empty where the root has none.
    virtual QString FilePath(RegRoot root) const = 0;
};

// The store in use (the file-backed one unless a test installed another).
RegistryStore &Registry();
void SetRegistry(std::shared_ptr<RegistryStore> store);

// File-backed store. The folder comes from ORVEX_REGISTRY_DIR when set, else the system-wide
// (/etc/xdg/orvex) and per-user (~/.config/orvex) configuration folders; a user without a home
// folder (no HOME, none in the user database) has no per-user file, and nothing is stored there.
class FileRegistryStore : public RegistryStore {
public:
    FileRegistryStore();  // folders from the environment
    FileRegistryStore(const QString &machineFile, const QString &userFile);
    bool CanOpenKey(RegRoot root, const QString &keyPath, bool allAccess) override;
    std::optional<RegValue> QueryValue(RegRoot root, const QString &keyPath, const QString &valueName) override;
    bool SetValue(RegRoot root, const QString &keyPath, const QString &valueName, const RegValue &value) override;
    bool SetValues(RegRoot root, const QString &keyPath, const QList<QPair<QString, RegValue>> &values) override;
    bool DeleteValue(RegRoot root, const QString &keyPath, const QString &valueName) override;
    QString FilePath(RegRoot root) const override;
    // Decides whether the process may write a file or folder (default: the file system's answer).
    // Tests replace it, since a process running as root may write everything.
    void SetWritableCheck(std::function<bool(const QString &path)> check);

private:
    bool CanWrite(RegRoot root) const;

    QString machineFile_;
    QString userFile_;
    std::function<bool(const QString &path)> writable_;
};

// The registry-file format on its own, in memory (tests, fuzzing): the bytes parsed and written
// out again as the store writes them. `visit`, when given, receives each value the store would
// answer (the first section of a key, the first entry of a name) with its section's path.
QByteArray RegistryFileRewrite(
    const QByteArray &fileBytes,
    const std::function<void(const QString &sectionPath, const QString &valueName, const RegValue &value)> &visit = {});

// Convenience for installers, tests and the demo: REG_SZ / REG_DWORD values.
RegValue RegStringValue(const QString &text);
// The text of a REG_SZ value: its bytes up to the first NUL, as UTF-8 (bytes that are not UTF-8,
// as older files may hold in a hex(1) value, as Windows-1252).
QString RegStringText(const RegValue &value);
RegValue RegDwordValue(quint32 value);
