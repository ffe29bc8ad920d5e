// The SQLite functions the store calls on its connections, taken from the system's library when
// the store first needs one rather than linked into the program: the library is then mapped and
// its symbols bound when the store opens (the Qt driver loads the same library at that moment),
// not at every start before the tray icon can be drawn.
//
// Every function here has a handle as its first argument, and a handle exists only once the
// library is loaded (opened here, or by the Qt driver, which links the same library), except
// sqlite3_open_v2, sqlite3_close, sqlite3_errmsg and sqlite3_errcode, which answer as SQLite does
// when the library cannot be loaded.
#include "core/Log.h"

#include <QDebug>

#include <dlfcn.h>
#include <sqlite3.h>

namespace {
// The library's name as the dynamic loader knows it (its soname), the one the Qt driver links.
constexpr const char* kLibraryName = "libsqlite3.so.0";

struct Api {
    decltype(&::sqlite3_open_v2) open_v2 = nullptr;
    decltype(&::sqlite3_close) close = nullptr;
    decltype(&::sqlite3_errmsg) errmsg = nullptr;
    decltype(&::sqlite3_errcode) errcode = nullptr;
    decltype(&::sqlite3_exec) exec = nullptr;
    decltype(&::sqlite3_busy_timeout) busy_timeout = nullptr;
    decltype(&::sqlite3_prepare_v2) prepare_v2 = nullptr;
    decltype(&::sqlite3_step) step = nullptr;
    decltype(&::sqlite3_finalize) finalize = nullptr;
    decltype(&::sqlite3_bind_int) bind_int = nullptr;
    decltype(&::sqlite3_bind_int64) bind_int64 = nullptr;
    decltype(&::sqlite3_bind_blob) bind_blob = nullptr;
    decltype(&::sqlite3_bind_text16) bind_text16 = nullptr;
    decltype(&::sqlite3_column_count) column_count = nullptr;
    decltype(&::sqlite3_column_type) column_type = nullptr;
    decltype(&::sqlite3_column_int) column_int = nullptr;
    decltype(&::sqlite3_column_int64) column_int64 = nullptr;
    decltype(&::sqlite3_column_bytes) column_bytes = nullptr;
    decltype(&::sqlite3_column_blob) column_blob = nullptr;
    decltype(&::sqlite3_column_text) column_text = nullptr;
    decltype(&::sqlite3_value_text) value_text = nullptr;
    decltype(&::sqlite3_value_bytes) value_bytes = nullptr;
    decltype(&::sqlite3_result_int64) result_int64 = nullptr;
    decltype(&::sqlite3_create_function_v2) create_function_v2 = nullptr;
    decltype(&::sqlite3_last_insert_rowid) last_insert_rowid = nullptr;
    decltype(&::sqlite3_total_changes64) total_changes64 = nullptr;
    decltype(&::sqlite3_db_release_memory) db_release_memory = nullptr;
};

template <typename F>
bool resolve(void* library, F& slot, const char* name)
{
    slot = reinterpret_cast<F>(dlsym(library, name));
    return slot != nullptr;
}

// Null when the library or one of its functions cannot be found (logged once).
const Api* api()
{
    static const Api* const loaded = []() -> const Api* {
        void* library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            qCWarning(lcRecords).noquote()
                << "[Store] ❌ SQLite could not be loaded:" << QString::fromLocal8Bit(dlerror());
            return nullptr;
        }
        static Api table;
        const bool all =
            resolve(library, table.open_v2, "sqlite3_open_v2") && resolve(library, table.close, "sqlite3_close") &&
            resolve(library, table.errmsg, "sqlite3_errmsg") && resolve(library, table.errcode, "sqlite3_errcode") &&
            resolve(library, table.exec, "sqlite3_exec") &&
            resolve(library, table.busy_timeout, "sqlite3_busy_timeout") &&
            resolve(library, table.prepare_v2, "sqlite3_prepare_v2") && resolve(library, table.step, "sqlite3_step") &&
            resolve(library, table.finalize, "sqlite3_finalize") &&
            resolve(library, table.bind_int, "sqlite3_bind_int") &&
            resolve(library, table.bind_int64, "sqlite3_bind_int64") &&
            resolve(library, table.bind_blob, "sqlite3_bind_blob") &&
            resolve(library, table.bind_text16, "sqlite3_bind_text16") &&
            resolve(library, table.column_count, "sqlite3_column_count") &&
            resolve(library, table.column_type, "sqlite3_column_type") &&
            resolve(library, table.column_int, "sqlite3_column_int") &&
            resolve(library, table.column_int64, "sqlite3_column_int64") &&
            resolve(library, table.column_bytes, "sqlite3_column_bytes") &&
            resolve(library, table.column_blob, "sqlite3_column_blob") &&
            resolve(library, table.column_text, "sqlite3_column_text") &&
            resolve(library, table.value_text, "sqlite3_value_text") &&
            resolve(library, table.value_bytes, "sqlite3_value_bytes") &&
            resolve(library, table.result_int64, "sqlite3_result_int64") &&
            resolve(library, table.create_function_v2, "sqlite3_create_function_v2") &&
            resolve(library, table.last_insert_rowid, "sqlite3_last_insert_rowid") &&
            resolve(library, table.total_changes64, "sqlite3_total_changes64") &&
            resolve(library, table.db_release_memory, "sqlite3_db_release_memory");
        if (!all) {
            qCWarning(lcRecords).noquote()
                << "[Store] ❌ The SQLite library lacks a function the store uses:" << QString::fromLocal8Bit(dlerror());
            return nullptr;
        }
        return &table;
    }();
    return loaded;
}

// Reached only with a handle, which exists only once the library is loaded.
const Api& loaded()
{
    return *api();
}
}  // namespace

extern "C" {

int sqlite3_open_v2(const char* filename, sqlite3** db, int flags, const char* vfs)
{
    if (const Api* a = api())
        return a->open_v2(filename, db, flags, vfs);
    if (db)
        *db = nullptr;
    return SQLITE_CANTOPEN;
}

int sqlite3_close(sqlite3* db)
{
    if (!db)
        return SQLITE_OK;
    return loaded().close(db);
}

const char* sqlite3_errmsg(sqlite3* db)
{
    if (const Api* a = api())
        return a->errmsg(db);
    return "the SQLite library could not be loaded";
}

int sqlite3_errcode(sqlite3* db)
{
    if (const Api* a = api())
        return a->errcode(db);
    return SQLITE_CANTOPEN;
}

int sqlite3_exec(sqlite3* db, const char* sql, int (*callback)(void*, int, char**, char**), void* arg, char** error)
{
    return loaded().exec(db, sql, callback, arg, error);
}

int sqlite3_busy_timeout(sqlite3* db, int ms)
{
    return loaded().busy_timeout(db, ms);
}

int sqlite3_prepare_v2(sqlite3* db, const char* sql, int bytes, sqlite3_stmt** statement, const char** tail)
{
    return loaded().prepare_v2(db, sql, bytes, statement, tail);
}

int sqlite3_step(sqlite3_stmt* statement)
{
    return loaded().step(statement);
}

int sqlite3_finalize(sqlite3_stmt* statement)
{
    // As in SQLite, finalizing no statement is harmless (and needs no library).
    if (!statement)
        return SQLITE_OK;
    return loaded().finalize(statement);
}

int sqlite3_bind_int(sqlite3_stmt* statement, int index, int value)
{
    return loaded().bind_int(statement, index, value);
}

int sqlite3_bind_int64(sqlite3_stmt* statement, int index, sqlite3_int64 value)
{
    return loaded().bind_int64(statement, index, value);
}

int sqlite3_bind_blob(sqlite3_stmt* statement, int index, const void* data, int bytes, void (*destructor)(void*))
{
    return loaded().bind_blob(statement, index, data, bytes, destructor);
}

int sqlite3_bind_text16(sqlite3_stmt* statement, int index, const void* text, int bytes, void (*destructor)(void*))
{
    return loaded().bind_text16(statement, index, text, bytes, destructor);
}

int sqlite3_column_count(sqlite3_stmt* statement)
{
    return loaded().column_count(statement);
}

int sqlite3_column_type(sqlite3_stmt* statement, int column)
{
    return loaded().column_type(statement, column);
}

int sqlite3_column_int(sqlite3_stmt* statement, int column)
{
    return loaded().column_int(statement, column);
}

sqlite3_int64 sqlite3_column_int64(sqlite3_stmt* statement, int column)
{
    return loaded().column_int64(statement, column);
}

int sqlite3_column_bytes(sqlite3_stmt* statement, int column)
{
    return loaded().column_bytes(statement, column);
}

const void* sqlite3_column_blob(sqlite3_stmt* statement, int column)
{
    return loaded().column_blob(statement, column);
}

const unsigned char* sqlite3_column_text(sqlite3_stmt* statement, int column)
{
    return loaded().column_text(statement, column);
}

const unsigned char* sqlite3_value_text(sqlite3_value* value)
{
    return loaded().value_text(value);
}

int sqlite3_value_bytes(sqlite3_value* value)
{
    return loaded().value_bytes(value);
}

void sqlite3_result_int64(sqlite3_context* context, sqlite3_int64 value)
{
    loaded().result_int64(context, value);
}

int sqlite3_create_function_v2(sqlite3* db, const char* name, int arguments, int encoding, void* data,
                               void (*function)(sqlite3_context*, int, sqlite3_value**),
                               void (*step)(sqlite3_context*, int, sqlite3_value**), void (*final)(sqlite3_context*),
                               void (*destroy)(void*))
{
    return loaded().create_function_v2(db, name, arguments, encoding, data, function, step, final, destroy);
}

sqlite3_int64 sqlite3_last_insert_rowid(sqlite3* db)
{
    return loaded().last_insert_rowid(db);
}

sqlite3_int64 sqlite3_total_changes64(sqlite3* db)
{
    return loaded().total_changes64(db);
}

int sqlite3_db_release_memory(sqlite3* db)
{
    return loaded().db_release_memory(db);
}

}  // extern "C"
