/*
 * Turns a failure into Russian text for the user. The reason is worked out only when it is asked
 * for: a stored reason comes first, then the message of an error with code 0, and last the
 * engine's code, which EngineReason() puts in words.
 */
#include "platform/db/DatabaseError.h"

#include <sqlite3.h>

using namespace Qt::StringLiterals;

QString DatabaseError::reason() const
{
    if (!m_reason.isEmpty())
        return m_reason;
    return m_code == 0 ? m_message : EngineReason(m_code);
}

// Passes no code, so it stays 0 and reason() gives back this very text. With unsaved holding A and
// B, a blank line and "Не сохранено: A, B" follow; an empty list adds nothing.
ConflictError::ConflictError(Kind kind, const QString &statement, const QStringList &unsaved)
    : DatabaseError((kind == Changed
                         ? u"Запись изменена другой программой после того, как была прочитана. "
                           u"Ваши изменения не сохранены; список показывает запись такой, какая она теперь."_s
                         : u"Запись удалена другой программой после того, как была прочитана. "
                           u"Ваши изменения не сохранены."_s)
                        + (unsaved.isEmpty() ? QString() : u"\n\nНе сохранено: "_s + unsaved.join(u", "_s)),
                    statement),
      m_kind(kind)
{
}

QString EngineReason(int code)
{
    // The low byte is the primary code, so an extended code shares its family's text:
    // SQLITE_IOERR_READ is 266, and 266 & 0xff is 10, SQLITE_IOERR.
    switch (code & 0xff) {
    case SQLITE_FULL:
        return u"на диске не осталось места."_s;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        // The 5 seconds are written out here and agree with Connection::BusyTimeoutMs; a change
        // there does not reach this text.
        return u"файл каталога занят другой программой дольше 5 секунд. Повторите попытку позже."_s;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return u"файл каталога повреждён."_s;
    case SQLITE_IOERR:
        return u"ошибка чтения или записи файла каталога: диск или сетевая папка недоступны."_s;
    case SQLITE_CANTOPEN:
        return u"не удаётся открыть файл каталога или его журнал: файл перемещён или нет прав на его папку."_s;
    case SQLITE_READONLY:
        return u"каталог открыт только для чтения."_s;
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return u"нет прав на это действие с файлом каталога."_s;
    case SQLITE_NOMEM:
        return u"недостаточно памяти."_s;
    case SQLITE_TOOBIG:
        return u"значение слишком велико."_s;
    case SQLITE_CONSTRAINT:
        // Compares the whole code, since the low byte is the same for every kind of constraint.
        if (code == SQLITE_CONSTRAINT_TRIGGER)
            return u"изменение запрещено правилом, записанным в файле каталога."_s;
        if (code == SQLITE_CONSTRAINT_CHECK)
            return u"текст длиннее, чем позволяет поле."_s;
        return u"значение не допускается правилами таблицы (например, текст длиннее, чем позволяет поле)."_s;
    case SQLITE_SCHEMA:
        return u"другая программа изменила устройство каталога. Запустите программу снова."_s;
    default:
        return u"внутренняя ошибка базы данных (код "_s + QString::number(code) + u")."_s;
    }
}
