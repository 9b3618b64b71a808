#pragma once

#include <QString>

#include <optional>

namespace vx {

// Where readings are kept: a SQLite file, or a PostgreSQL database named by
// a URL "postgresql://user[:password]@host[:port]/dbname[?host=/socket/dir]".
struct StoreLocation {
    enum class Engine { SQLite, PostgreSQL };
    Engine engine = Engine::SQLite;
    QString file;      // SQLite
    QString user, password, host, database;
    int port = 5432;

    // For messages: never the password.
    QString display() const;
};

// A text that starts with "postgresql://" or "postgres://" is a URL, anything
// else a file path; nothing (and *error) for a URL that is not complete.
std::optional<StoreLocation> parseStoreLocation(const QString &text, QString *error);

} // namespace vx
