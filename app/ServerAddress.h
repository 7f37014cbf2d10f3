// A server's address as the user writes it, on the command line or in the
// settings: a URL (postgresql://user@host/dbname) or a libpq connection
// string (host=nas dbname=films), read as libpq reads one. The program goes
// on with a URL alone: the data module tells a server from a file by it
// (ServerCatalogue::IsAddress), and a file's name never becomes one.
#pragma once

#include <QString>

struct ServerAddress {
    QString url;   // empty when the text is no server's address
    QString wrong; // then why not, in Russian, to follow "записан неверно: "
};

ServerAddress ReadServerAddress(const QString &text);
