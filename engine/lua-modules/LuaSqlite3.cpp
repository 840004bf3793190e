// The "lsqlite3" module over libsqlite3, with lsqlite3's Lua API.
//
// Lifetimes: a statement's userdata keeps its database's userdata alive (through the
// statement's environment table), and each database keeps a list of its open
// statements so that closing or collecting it finalizes them first. A closed database
// or a finalized statement used again raises a Lua error.
#include <sqlite3.h>

#include "lua-modules/LuaModules.h"

namespace {

// Registry keys of the two metatables. luaL_checkudata compares a userdata's metatable with the
// one under its key, so a statement passed where a database is expected raises a type error.
const char* const kDatabaseType = "sqlite3 database";
const char* const kStatementType = "sqlite3 statement";

struct Statement;

// Lives inside a Lua userdata, so Lua owns the memory and no destructor runs. A null handle marks
// the closed state.
struct Database {
    sqlite3* handle;
    Statement* statements;  // open statements, most recent first
};

// Also the body of a Lua userdata, chained into its owner's list. finalizeStatement sets both vm
// and owner to null.
struct Statement {
    sqlite3_stmt* vm;
    Database* owner;
    Statement* prev;
    Statement* next;
    bool temporary;  // made by db:rows/nrows/urows; finalized when the loop ends
};

// ---- statements -------------------------------------------------------------------

void unlinkStatement(Statement* s) {
    // Already unlinked, for instance because the database was closed before this statement was
    // collected.
    if (s->owner == nullptr)
        return;
    // In a list A, B, C, removing B joins A and C, while removing A, which has no prev, moves the
    // owner's head to B.
    if (s->prev) {
        s->prev->next = s->next;
    } else {
        s->owner->statements = s->next;
    }
    if (s->next)
        s->next->prev = s->prev;
    s->owner = nullptr;
    s->prev = s->next = nullptr;
}

// Can run repeatedly: later calls find vm and owner null, do nothing and return SQLITE_OK. The
// code from sqlite3_finalize repeats the statement's last execution error; the statement is
// destroyed whatever it says, so vm is cleared regardless.
int finalizeStatement(Statement* s) {
    int rc = SQLITE_OK;
    if (s->vm) {
        rc = sqlite3_finalize(s->vm);
        s->vm = nullptr;
    }
    unlinkStatement(s);
    return rc;
}

// Accepts finalized statements too, which isopen, __gc and __tostring rely on; the other methods
// go through checkStatement.
Statement* toStatement(lua_State* L, int idx) {
    return static_cast<Statement*>(luaL_checkudata(L, idx, kStatementType));
}

Statement* checkStatement(lua_State* L, int idx) {
    Statement* s = toStatement(L, idx);
    if (s->vm == nullptr)
        luaL_error(L, "attempt to use closed sqlite statement");
    return s;
}

// Pushes a new statement object for vm, owned by the database at dbIndex.
Statement* pushStatement(lua_State* L, int dbIndex, Database* db, sqlite3_stmt* vm,
                         bool temporary) {
    // dbIndex must be an absolute stack index, because the userdata and the table are pushed
    // before it is used; both callers pass 1.
    auto* s = static_cast<Statement*>(lua_newuserdata(L, sizeof(Statement)));
    *s = Statement{vm, db, nullptr, db->statements, temporary};
    if (db->statements)
        db->statements->prev = s;
    db->statements = s;
    luaL_getmetatable(L, kStatementType);
    lua_setmetatable(L, -2);
    lua_createtable(L, 1, 0);  // holds the database while the statement lives
    lua_pushvalue(L, dbIndex);
    lua_rawseti(L, -2, 1);
    lua_setfenv(L, -2);
    return s;
}

// ---- databases --------------------------------------------------------------------

Database* toDatabase(lua_State* L, int idx) {
    return static_cast<Database*>(luaL_checkudata(L, idx, kDatabaseType));
}

Database* checkDatabase(lua_State* L, int idx) {
    Database* db = toDatabase(L, idx);
    if (db->handle == nullptr)
        luaL_error(L, "attempt to use closed sqlite database");
    return db;
}

void finalizeStatements(Database* db, bool temporaryOnly) {
    Statement* s = db->statements;
    while (s) {
        // Read before finalizing, since unlinkStatement clears s->next.
        Statement* next = s->next;
        if (!temporaryOnly || s->temporary)
            finalizeStatement(s);
        s = next;
    }
}

int closeDatabase(Database* db) {
    if (db->handle == nullptr)
        return SQLITE_OK;
    // The listed statements are finalized while the connection still exists and their userdata
    // stay marked as closed, so a later use raises a Lua error instead of touching a freed vm.
    finalizeStatements(db, false);
    // A statement that exec is still running is not in the list. sqlite3_close_v2 tolerates it and
    // postpones freeing the connection until that statement is finalized.
    const int rc = sqlite3_close_v2(db->handle);
    db->handle = nullptr;
    return rc;
}

// ---- values -----------------------------------------------------------------------

void pushColumn(lua_State* L, sqlite3_stmt* vm, int column) {
    // The value's own storage class decides the Lua type, not the column's declared type. NULL
    // becomes nil through the default case.
    switch (sqlite3_column_type(vm, column)) {
        case SQLITE_INTEGER:
            // With a double lua_Number, integers beyond 2^53 can be rounded: 9007199254740993
            // arrives as 9007199254740992.
            lua_pushnumber(L, static_cast<lua_Number>(sqlite3_column_int64(vm, column)));
            break;
        case SQLITE_FLOAT:
            lua_pushnumber(L, sqlite3_column_double(vm, column));
            break;
        case SQLITE_TEXT: {
            // The text call comes first, because it may convert the value to UTF-8 and the byte
            // count must describe the converted form. The explicit length keeps embedded zero
            // bytes.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(vm, column));
            lua_pushlstring(L, text ? text : "", sqlite3_column_bytes(vm, column));
            break;
        }
        case SQLITE_BLOB: {
            // A zero-length blob gives a null pointer, replaced so that Lua gets an empty string
            // and not nil.
            const void* blob = sqlite3_column_blob(vm, column);
            const int size = sqlite3_column_bytes(vm, column);
            lua_pushlstring(L, blob ? static_cast<const char*>(blob) : "", size);
            break;
        }
        default:
            lua_pushnil(L);
            break;
    }
}

void pushOptionalString(lua_State* L, const char* s) {
    if (s) {
        lua_pushstring(L, s);
    } else {
        lua_pushnil(L);
    }
}

// Binds the Lua value at idx to parameter n: nil/none as NULL, booleans as 0/1,
// numbers as doubles (lsqlite3's rule for Lua 5.1), strings as text, bytes intact.
int bindValue(lua_State* L, sqlite3_stmt* vm, int n, int idx) {
    // Parameter numbers start at 1; SQLite answers a number out of range with an error code, which
    // goes back to the Lua caller. Other Lua types, such as tables, raise an error.
    switch (lua_type(L, idx)) {
        case LUA_TNONE:
        case LUA_TNIL:
            return sqlite3_bind_null(vm, n);
        case LUA_TBOOLEAN:
            return sqlite3_bind_int(vm, n, lua_toboolean(L, idx));
        case LUA_TNUMBER:
            return sqlite3_bind_double(vm, n, lua_tonumber(L, idx));
        case LUA_TSTRING: {
            size_t len;
            const char* s = lua_tolstring(L, idx, &len);
            // SQLITE_TRANSIENT makes SQLite copy the bytes at once; the Lua string may be
            // collected before the statement runs.
            return sqlite3_bind_text64(vm, n, s, len, SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        default:
            return luaL_error(L, "cannot bind a %s value to parameter %d", luaL_typename(L, idx),
                              n);
    }
}

int checkColumn(lua_State* L, sqlite3_stmt* vm, int arg) {
    // Columns count from 0 here, as in SQLite: a three-column result accepts 0 to 2. The arrays
    // from pushRow start at 1 instead.
    const int column = luaL_checkint(L, arg);
    luaL_argcheck(L, column >= 0 && column < sqlite3_column_count(vm), arg,
                  "column index out of range");
    return column;
}

// Kinds of row that the iterators and getters produce.
enum class RowShape { kArray, kNamed, kUnpacked };

using ColumnPusher = void (*)(lua_State*, sqlite3_stmt*, int);

void pushColumnName(lua_State* L, sqlite3_stmt* vm, int i) {
    pushOptionalString(L, sqlite3_column_name(vm, i));
}

void pushColumnDeclType(lua_State* L, sqlite3_stmt* vm, int i) {
    pushOptionalString(L, sqlite3_column_decltype(vm, i));
}

// Pushes one item per column in the given shape; returns the number of Lua values.
int pushRow(lua_State* L, sqlite3_stmt* vm, RowShape shape, ColumnPusher push) {
    const int columns = sqlite3_column_count(vm);
    if (shape == RowShape::kUnpacked) {
        // A C function starts with few free stack slots, so room for one value per column is
        // reserved first.
        luaL_checkstack(L, columns, "too many columns");
        for (int i = 0; i < columns; ++i) push(L, vm, i);
        return columns;
    }
    lua_createtable(L, shape == RowShape::kArray ? columns : 0,
                    shape == RowShape::kNamed ? columns : 0);
    for (int i = 0; i < columns; ++i) {
        if (shape == RowShape::kArray) {
            push(L, vm, i);
            // Column 0 goes to t[1]. A nil value leaves a hole, so the table's length is
            // unreliable when a row contains NULL.
            lua_rawseti(L, -2, i + 1);
        } else {
            // When two columns share a name, the later one replaces the earlier.
            pushColumnName(L, vm, i);
            push(L, vm, i);
            lua_rawset(L, -3);
        }
    }
    return 1;
}

// ---- row iterators ----------------------------------------------------------------

// One step of a rows/nrows/urows loop over the statement at index 1.
int nextRow(lua_State* L, RowShape shape) {
    Statement* s = checkStatement(L, 1);
    sqlite3* handle = sqlite3_db_handle(s->vm);
    const int rc = sqlite3_step(s->vm);
    if (rc == SQLITE_ROW)
        return pushRow(L, s->vm, shape, pushColumn);
    if (rc == SQLITE_DONE) {
        // The loop is over, and returning no value ends it. A temporary statement is released at
        // once; a prepared one is rewound to run again with its bindings kept. A loop left by
        // break does not get here: its temporary statement stays open until close_vm, close or
        // collection.
        if (s->temporary) {
            finalizeStatement(s);
        } else {
            sqlite3_reset(s->vm);
        }
        return 0;
    }
    // Copied into Lua before the statement is finalized or reset, since SQLite owns the text and
    // later calls may overwrite it.
    lua_pushstring(L, sqlite3_errmsg(handle));
    if (s->temporary) {
        finalizeStatement(s);
    } else {
        sqlite3_reset(s->vm);
    }
    return lua_error(L);
}

int nextArrayRow(lua_State* L) {
    return nextRow(L, RowShape::kArray);
}
int nextNamedRow(lua_State* L) {
    return nextRow(L, RowShape::kNamed);
}
int nextUnpackedRow(lua_State* L) {
    return nextRow(L, RowShape::kUnpacked);
}

lua_CFunction iteratorFor(RowShape shape) {
    switch (shape) {
        case RowShape::kArray:
            return nextArrayRow;
        case RowShape::kNamed:
            return nextNamedRow;
        default:
            return nextUnpackedRow;
    }
}

// ---- database methods -------------------------------------------------------------

// A method returning the integer that f gives for the open database.
template <int (*f)(sqlite3*)>
int dbInteger(lua_State* L) {
    lua_pushinteger(L, f(checkDatabase(L, 1)->handle));
    return 1;
}

int dbClose(lua_State* L) {
    // A second close raises the closed-database error, unlike __gc, which goes straight to
    // closeDatabase.
    lua_pushinteger(L, closeDatabase(checkDatabase(L, 1)));
    return 1;
}

int dbIsOpen(lua_State* L) {
    lua_pushboolean(L, toDatabase(L, 1)->handle != nullptr);
    return 1;
}

int dbErrmsg(lua_State* L) {
    lua_pushstring(L, sqlite3_errmsg(checkDatabase(L, 1)->handle));
    return 1;
}

int dbLastInsertRowid(lua_State* L) {
    const sqlite3_int64 id = sqlite3_last_insert_rowid(checkDatabase(L, 1)->handle);
    // Pushed as a lua_Number, since lua_Integer can be narrower than 64 bits on some platforms.
    lua_pushnumber(L, static_cast<lua_Number>(id));
    return 1;
}

int dbBusyTimeout(lua_State* L) {
    Database* db = checkDatabase(L, 1);
    lua_pushinteger(L, sqlite3_busy_timeout(db->handle, luaL_checkint(L, 2)));
    return 1;
}

int dbInterrupt(lua_State* L) {
    sqlite3_interrupt(checkDatabase(L, 1)->handle);
    return 0;
}

int dbCloseVm(lua_State* L) {
    // Without an argument the prepared statements are finalized too; with true just those left by
    // unfinished rows, nrows or urows loops.
    finalizeStatements(checkDatabase(L, 1), lua_toboolean(L, 2) != 0);
    return 0;
}

// Compiles one statement of sql; pushes nil, code, message and returns 3 on failure.
int prepare(lua_State* L, Database* db, const char* sql, size_t len, sqlite3_stmt** vm) {
    const int rc = sqlite3_prepare_v2(db->handle, sql, static_cast<int>(len), vm, nullptr);
    // Blank text or a lone comment gives SQLITE_OK but no statement; it is reported as
    // SQLITE_MISUSE, so success guarantees a usable vm.
    if (rc == SQLITE_OK && *vm != nullptr)
        return 0;
    lua_pushnil(L);
    lua_pushinteger(L, rc == SQLITE_OK ? SQLITE_MISUSE : rc);
    lua_pushstring(L, rc == SQLITE_OK ? "no SQL statement in text" : sqlite3_errmsg(db->handle));
    return 3;
}

int dbPrepare(lua_State* L) {
    Database* db = checkDatabase(L, 1);
    size_t len;
    const char* sql = luaL_checklstring(L, 2, &len);
    sqlite3_stmt* vm = nullptr;
    if (const int failed = prepare(L, db, sql, len, &vm))
        return failed;
    pushStatement(L, 1, db, vm, false);
    return 1;
}

int dbIterate(lua_State* L, RowShape shape) {
    Database* db = checkDatabase(L, 1);
    size_t len;
    const char* sql = luaL_checklstring(L, 2, &len);
    sqlite3_stmt* vm = nullptr;
    // The message is passed through %s so that percent signs in it are not read as formats.
    if (prepare(L, db, sql, len, &vm))
        return luaL_error(L, "%s", lua_tostring(L, -1));
    // Iterator first, then the statement as the for loop's state: the loop passes it back at index
    // 1, where nextRow expects it, and keeps it reachable meanwhile.
    lua_pushcfunction(L, iteratorFor(shape));
    pushStatement(L, 1, db, vm, true);
    return 2;
}

int dbRows(lua_State* L) {
    return dbIterate(L, RowShape::kArray);
}
int dbNrows(lua_State* L) {
    return dbIterate(L, RowShape::kNamed);
}
int dbUrows(lua_State* L) {
    return dbIterate(L, RowShape::kUnpacked);
}

// Calls exec's callback (at index 3, udata at 4) for the current row of vm. Returns
// true when the callback asks to go on (it returned 0); raises its error, if any,
// after finalizing vm.
bool callExecCallback(lua_State* L, sqlite3_stmt* vm) {
    const int columns = sqlite3_column_count(vm);
    lua_pushvalue(L, 3);
    lua_pushvalue(L, 4);
    lua_pushinteger(L, columns);
    // The values table lies below the names table, so with an item pushed on top they are at -3
    // and -2.
    lua_createtable(L, columns, 0);
    lua_createtable(L, columns, 0);
    for (int i = 0; i < columns; ++i) {
        // NULL columns are left out of the values, so the callback reads nil there, while the
        // names cover them too.
        if (sqlite3_column_type(vm, i) != SQLITE_NULL) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(vm, i));
            lua_pushlstring(L, text ? text : "", sqlite3_column_bytes(vm, i));
            lua_rawseti(L, -3, i + 1);
        }
        pushColumnName(L, vm, i);
        lua_rawseti(L, -2, i + 1);
    }
    // A protected call, because an error passing straight through would skip sqlite3_finalize, and
    // this vm has no userdata to collect it. The message stays on top for lua_error.
    if (lua_pcall(L, 4, 1, 0) != 0) {
        sqlite3_finalize(vm);
        lua_error(L);
    }
    // As in lsqlite3, only a returned 0 continues; anything else aborts.
    const bool goOn = lua_isnumber(L, -1) && lua_tonumber(L, -1) == 0;
    lua_pop(L, 1);
    return goOn;
}

// Runs one compiled statement of exec; returns its result code.
int execStatement(lua_State* L, Database* db, sqlite3_stmt* vm, bool withCallback) {
    // This function owns vm and finalizes it on its ways out, except when callExecCallback has
    // already done so before raising.
    for (;;) {
        const int rc = sqlite3_step(vm);
        if (rc == SQLITE_DONE)
            return sqlite3_finalize(vm);
        if (rc != SQLITE_ROW) {
            sqlite3_finalize(vm);
            return rc;
        }
        if (!withCallback)
            continue;
        if (!callExecCallback(L, vm)) {
            sqlite3_finalize(vm);
            return SQLITE_ABORT;
        }
        // dbExec would compile the remaining text with a null handle, so the run ends here. vm can
        // still be finalized because sqlite3_close_v2 waits for it.
        if (db->handle == nullptr) {  // the callback closed the database
            sqlite3_finalize(vm);
            return luaL_error(L, "sqlite database closed during exec");
        }
    }
}

// db:exec(sql [, callback [, udata]]): runs every statement of sql, calling
// callback(udata, columns, values, names) for each result row with the values as text.
int dbExec(lua_State* L) {
    Database* db = checkDatabase(L, 1);
    size_t len;
    const char* sql = luaL_checklstring(L, 2, &len);
    const bool withCallback = !lua_isnoneornil(L, 3);
    if (withCallback)
        luaL_checktype(L, 3, LUA_TFUNCTION);
    // Fixes the layout for callExecCallback: callback at 3, udata or nil at 4. The SQL string
    // stays at 2, which keeps sql and tail valid.
    lua_settop(L, 4);
    const char* end = sql + len;
    while (sql < end) {
        sqlite3_stmt* vm = nullptr;
        const char* tail = nullptr;
        // Compiles the next statement and sets tail just past it. With "CREATE TABLE t(a); INSERT
        // INTO t VALUES(1)" the second round starts after the first semicolon, when the table
        // already exists for the INSERT to compile.
        int rc = sqlite3_prepare_v2(db->handle, sql, static_cast<int>(end - sql), &vm, &tail);
        if (rc == SQLITE_OK && vm)
            rc = execStatement(L, db, vm, withCallback);
        // The first failure ends the run; nothing here rolls back the statements already executed.
        if (rc != SQLITE_OK) {
            lua_pushinteger(L, rc);
            return 1;
        }
        // Without progress the loop would repeat the same text forever.
        if (tail == nullptr || tail <= sql)
            break;
        sql = tail;
    }
    lua_pushinteger(L, SQLITE_OK);
    return 1;
}

int dbGc(lua_State* L) {
    closeDatabase(toDatabase(L, 1));
    return 0;
}

int dbToString(lua_State* L) {
    Database* db = toDatabase(L, 1);
    if (db->handle) {
        lua_pushfstring(L, "sqlite database (%p)", static_cast<void*>(db));
    } else {
        lua_pushliteral(L, "sqlite database (closed)");
    }
    return 1;
}

// ---- statement methods ------------------------------------------------------------

// A method returning the integer that f gives for the open statement.
template <int (*f)(sqlite3_stmt*)>
int stmtInteger(lua_State* L) {
    // For sqlite3_step this hands the raw result code to Lua, to be compared with the module's ROW
    // and DONE.
    lua_pushinteger(L, f(checkStatement(L, 1)->vm));
    return 1;
}

int stmtFinalize(lua_State* L) {
    lua_pushinteger(L, finalizeStatement(checkStatement(L, 1)));
    return 1;
}

int stmtIsOpen(lua_State* L) {
    lua_pushboolean(L, toStatement(L, 1)->vm != nullptr);
    return 1;
}

int stmtLastInsertRowid(lua_State* L) {
    // The value belongs to the connection, so inserts by its other statements change it too.
    sqlite3* handle = sqlite3_db_handle(checkStatement(L, 1)->vm);
    lua_pushnumber(L, static_cast<lua_Number>(sqlite3_last_insert_rowid(handle)));
    return 1;
}

int stmtBind(lua_State* L) {
    Statement* s = checkStatement(L, 1);
    const int n = luaL_checkint(L, 2);
    // A missing third argument has type LUA_TNONE and binds NULL.
    lua_pushinteger(L, bindValue(L, s->vm, n, 3));
    return 1;
}

int stmtBindBlob(lua_State* L) {
    Statement* s = checkStatement(L, 1);
    const int n = luaL_checkint(L, 2);
    size_t len;
    const char* blob = luaL_checklstring(L, 3, &len);
    // Stores the bytes with blob type, where stmtBind would store the same string as text.
    lua_pushinteger(L, sqlite3_bind_blob64(s->vm, n, blob, len, SQLITE_TRANSIENT));
    return 1;
}

int stmtBindValues(lua_State* L) {
    Statement* s = checkStatement(L, 1);
    // Leaves out the statement at index 1. Explicit nils count, so bind_values(1, nil) gives 2.
    const int given = lua_gettop(L) - 1;
    const int wanted = sqlite3_bind_parameter_count(s->vm);
    if (given != wanted) {
        return luaL_error(L, "incorrect number of parameters to bind (%d given, %d to bind)", given,
                          wanted);
    }
    for (int n = 1; n <= wanted; ++n) {
        // A failing bind stops the loop and leaves the earlier parameters bound.
        const int rc = bindValue(L, s->vm, n, n + 1);
        if (rc != SQLITE_OK) {
            lua_pushinteger(L, rc);
            return 1;
        }
    }
    lua_pushinteger(L, SQLITE_OK);
    return 1;
}

// Binds ":name", "$name" and "@name" parameters from t.name, the others from t[n].
int stmtBindNames(lua_State* L) {
    Statement* s = checkStatement(L, 1);
    luaL_checktype(L, 2, LUA_TTABLE);
    const int count = sqlite3_bind_parameter_count(s->vm);
    for (int n = 1; n <= count; ++n) {
        const char* name = sqlite3_bind_parameter_name(s->vm, n);
        // For :id the key is id, one character past the prefix. A plain ? has no name and ?3
        // starts with a question mark, so both use the parameter number. Absent keys give nil and
        // bind NULL.
        if (name && (name[0] == ':' || name[0] == '$' || name[0] == '@')) {
            lua_getfield(L, 2, name + 1);
        } else {
            lua_rawgeti(L, 2, n);
        }
        const int rc = bindValue(L, s->vm, n, -1);
        lua_pop(L, 1);
        if (rc != SQLITE_OK) {
            lua_pushinteger(L, rc);
            return 1;
        }
    }
    lua_pushinteger(L, SQLITE_OK);
    return 1;
}

int stmtBindParameterName(lua_State* L) {
    Statement* s = checkStatement(L, 1);
    pushOptionalString(L, sqlite3_bind_parameter_name(s->vm, luaL_checkint(L, 2)));
    return 1;
}

int stmtGetValue(lua_State* L) {
    Statement* s = checkStatement(L, 1);
    pushColumn(L, s->vm, checkColumn(L, s->vm, 2));
    return 1;
}

int stmtGetName(lua_State* L) {
    Statement* s = checkStatement(L, 1);
    pushColumnName(L, s->vm, checkColumn(L, s->vm, 2));
    return 1;
}

int stmtGetType(lua_State* L) {
    Statement* s = checkStatement(L, 1);
    pushColumnDeclType(L, s->vm, checkColumn(L, s->vm, 2));
    return 1;
}

// No step is made here: values come from the row that the last step reached, while names and
// declared types need no row.
template <RowShape shape, ColumnPusher push>
int stmtGetRow(lua_State* L) {
    return pushRow(L, checkStatement(L, 1)->vm, shape, push);
}

// The statement is its own loop state. One from prepare is not temporary, so the loop's end resets
// it instead of finalizing it. Stepping starts from wherever the statement stands.
int stmtIterate(lua_State* L, RowShape shape) {
    checkStatement(L, 1);
    lua_pushcfunction(L, iteratorFor(shape));
    lua_pushvalue(L, 1);
    return 2;
}

int stmtRows(lua_State* L) {
    return stmtIterate(L, RowShape::kArray);
}
int stmtNrows(lua_State* L) {
    return stmtIterate(L, RowShape::kNamed);
}
int stmtUrows(lua_State* L) {
    return stmtIterate(L, RowShape::kUnpacked);
}

int stmtGc(lua_State* L) {
    // A statement already closed with its database passes through unchanged.
    finalizeStatement(toStatement(L, 1));
    return 0;
}

int stmtToString(lua_State* L) {
    Statement* s = toStatement(L, 1);
    if (s->vm) {
        lua_pushfstring(L, "sqlite statement (%p)", static_cast<void*>(s));
    } else {
        lua_pushliteral(L, "sqlite statement (closed)");
    }
    return 1;
}

// ---- module functions -------------------------------------------------------------

int openDatabase(lua_State* L, const char* filename, int flags) {
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(filename, &handle, flags, nullptr);
    // SQLite usually provides a handle even on failure; it holds the message and still has to be
    // closed. The text is copied before the close frees it, and sqlite3_close_v2 accepts null.
    if (rc != SQLITE_OK) {
        lua_pushnil(L);
        lua_pushinteger(L, rc);
        lua_pushstring(L, handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc));
        sqlite3_close_v2(handle);
        return 3;
    }
    auto* db = static_cast<Database*>(lua_newuserdata(L, sizeof(Database)));
    *db = Database{handle, nullptr};
    luaL_getmetatable(L, kDatabaseType);
    lua_setmetatable(L, -2);
    return 1;
}

int moduleOpen(lua_State* L) {
    const char* filename = luaL_checkstring(L, 1);
    // Flags from the caller replace the default entirely, so they must include an access mode.
    const int flags = luaL_optint(L, 2, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    return openDatabase(L, filename, flags);
}

int moduleOpenMemory(lua_State* L) {
    return openDatabase(L, ":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

int moduleVersion(lua_State* L) {
    lua_pushstring(L, sqlite3_libversion());
    return 1;
}

int moduleComplete(lua_State* L) {
    // Judges by semicolons and quoting whether the text ends a statement, without checking its
    // syntax.
    lua_pushboolean(L, sqlite3_complete(luaL_checkstring(L, 1)) != 0);
    return 1;
}

// Some functions appear under two names; the null pair ends the list for luaL_register.
const luaL_Reg kDatabaseMethods[] = {
    {"close", dbClose},
    {"isopen", dbIsOpen},
    {"exec", dbExec},
    {"prepare", dbPrepare},
    {"rows", dbRows},
    {"nrows", dbNrows},
    {"urows", dbUrows},
    {"errcode", dbInteger<sqlite3_errcode>},
    {"error_code", dbInteger<sqlite3_errcode>},
    {"errmsg", dbErrmsg},
    {"error_message", dbErrmsg},
    {"changes", dbInteger<sqlite3_changes>},
    {"total_changes", dbInteger<sqlite3_total_changes>},
    {"last_insert_rowid", dbLastInsertRowid},
    {"busy_timeout", dbBusyTimeout},
    {"close_vm", dbCloseVm},
    {"interrupt", dbInterrupt},
    {nullptr, nullptr},
};

const luaL_Reg kStatementMethods[] = {
    {"step", stmtInteger<sqlite3_step>},
    {"reset", stmtInteger<sqlite3_reset>},
    {"finalize", stmtFinalize},
    {"isopen", stmtIsOpen},
    {"columns", stmtInteger<sqlite3_column_count>},
    {"last_insert_rowid", stmtLastInsertRowid},
    {"bind", stmtBind},
    {"bind_blob", stmtBindBlob},
    {"bind_values", stmtBindValues},
    {"bind_names", stmtBindNames},
    {"bind_parameter_count", stmtInteger<sqlite3_bind_parameter_count>},
    {"bind_parameter_name", stmtBindParameterName},
    {"get_value", stmtGetValue},
    {"get_name", stmtGetName},
    {"get_type", stmtGetType},
    {"get_values", stmtGetRow<RowShape::kArray, pushColumn>},
    {"get_named_values", stmtGetRow<RowShape::kNamed, pushColumn>},
    {"get_uvalues", stmtGetRow<RowShape::kUnpacked, pushColumn>},
    {"get_names", stmtGetRow<RowShape::kArray, pushColumnName>},
    {"get_unames", stmtGetRow<RowShape::kUnpacked, pushColumnName>},
    {"get_types", stmtGetRow<RowShape::kArray, pushColumnDeclType>},
    {"get_utypes", stmtGetRow<RowShape::kUnpacked, pushColumnDeclType>},
    {"get_named_types", stmtGetRow<RowShape::kNamed, pushColumnDeclType>},
    {"rows", stmtRows},
    {"nrows", stmtNrows},
    {"urows", stmtUrows},
    {nullptr, nullptr},
};

const luaL_Reg kModuleFunctions[] = {
    {"open", moduleOpen},       {"open_memory", moduleOpenMemory},
    {"version", moduleVersion}, {"complete", moduleComplete},
    {nullptr, nullptr},
};

struct NamedConstant {
    const char* name;
    int value;
};

// Walked by a range-for, so no terminating entry is needed. The access flags are separate bits and
// can be added in Lua: OPEN_READWRITE + OPEN_CREATE is 2 + 4 = 6, moduleOpen's default.
const NamedConstant kConstants[] = {
    {"OK", SQLITE_OK},
    {"ERROR", SQLITE_ERROR},
    {"INTERNAL", SQLITE_INTERNAL},
    {"PERM", SQLITE_PERM},
    {"ABORT", SQLITE_ABORT},
    {"BUSY", SQLITE_BUSY},
    {"LOCKED", SQLITE_LOCKED},
    {"NOMEM", SQLITE_NOMEM},
    {"READONLY", SQLITE_READONLY},
    {"INTERRUPT", SQLITE_INTERRUPT},
    {"IOERR", SQLITE_IOERR},
    {"CORRUPT", SQLITE_CORRUPT},
    {"NOTFOUND", SQLITE_NOTFOUND},
    {"FULL", SQLITE_FULL},
    {"CANTOPEN", SQLITE_CANTOPEN},
    {"PROTOCOL", SQLITE_PROTOCOL},
    {"EMPTY", SQLITE_EMPTY},
    {"SCHEMA", SQLITE_SCHEMA},
    {"TOOBIG", SQLITE_TOOBIG},
    {"CONSTRAINT", SQLITE_CONSTRAINT},
    {"MISMATCH", SQLITE_MISMATCH},
    {"MISUSE", SQLITE_MISUSE},
    {"NOLFS", SQLITE_NOLFS},
    {"AUTH", SQLITE_AUTH},
    {"FORMAT", SQLITE_FORMAT},
    {"RANGE", SQLITE_RANGE},
    {"NOTADB", SQLITE_NOTADB},
    {"ROW", SQLITE_ROW},
    {"DONE", SQLITE_DONE},
    {"OPEN_READONLY", SQLITE_OPEN_READONLY},
    {"OPEN_READWRITE", SQLITE_OPEN_READWRITE},
    {"OPEN_CREATE", SQLITE_OPEN_CREATE},
    {"OPEN_URI", SQLITE_OPEN_URI},
    {"OPEN_MEMORY", SQLITE_OPEN_MEMORY},
    {"OPEN_NOMUTEX", SQLITE_OPEN_NOMUTEX},
    {"OPEN_FULLMUTEX", SQLITE_OPEN_FULLMUTEX},
    {"OPEN_SHAREDCACHE", SQLITE_OPEN_SHAREDCACHE},
    {"OPEN_PRIVATECACHE", SQLITE_OPEN_PRIVATECACHE},
};

void registerType(lua_State* L, const char* typeName, const luaL_Reg* methods, lua_CFunction gc,
                  lua_CFunction toString) {
    // Must run before the first object of the type is created, since openDatabase and
    // pushStatement look the metatable up by this name.
    luaL_newmetatable(L, typeName);
    // Methods sit in a table of their own, so Lua code cannot reach the finalizer as db.__gc.
    lua_newtable(L);
    luaL_register(L, nullptr, methods);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, gc);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, toString);
    lua_setfield(L, -2, "__tostring");
    lua_pop(L, 1);
}

}  // namespace

extern "C" int luaopen_lsqlite3(lua_State* L) {
    registerType(L, kDatabaseType, kDatabaseMethods, dbGc, dbToString);
    registerType(L, kStatementType, kStatementMethods, stmtGc, stmtToString);
    lua_newtable(L);
    // With a null name luaL_register fills the table on top of the stack and sets no global.
    luaL_register(L, nullptr, kModuleFunctions);
    for (const NamedConstant& c : kConstants) {
        lua_pushinteger(L, c.value);
        lua_setfield(L, -2, c.name);
    }
    return 1;
}
