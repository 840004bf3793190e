local sqlite3 = require "lsqlite3"

local function fresh()
    local db = assert(sqlite3.open_memory())
    eq(db:exec("CREATE TABLE players (id INTEGER PRIMARY KEY, name TEXT, chips REAL, " ..
               "avatar BLOB)"), sqlite3.OK, "create")
    return db
end

local function insert_players(db, rows)
    local stmt = assert(db:prepare("INSERT INTO players (name, chips) VALUES (?, ?)"))
    for _, row in ipairs(rows) do
        eq(stmt:bind_values(row[1], row[2]), sqlite3.OK, "bind")
        eq(stmt:step(), sqlite3.DONE, "insert step")
        stmt:reset()
    end
    eq(stmt:finalize(), sqlite3.OK, "finalize")
end

local PLAYERS = {{"ann", 100}, {"bob", 250.5}, {"cy", 0}}

return {
    {"module functions and constants", function()
        check(sqlite3.version():match("^3%.%d+"), "version " .. sqlite3.version())
        eq(sqlite3.complete("SELECT 1;"), true, "complete")
        eq(sqlite3.complete("SELECT 1"), false, "incomplete")
        local codes = {OK = 0, ERROR = 1, BUSY = 5, CONSTRAINT = 19, MISUSE = 21,
                       RANGE = 25, ROW = 100, DONE = 101, ABORT = 4}
        for name, value in pairs(codes) do eq(sqlite3[name], value, name) end
    end},
    {"open a file database, reopen it and find the data", function()
        local path = TEST_TMPDIR .. "/t.db"
        local db = assert(sqlite3.open(path))
        eq(db:exec("CREATE TABLE t (x); INSERT INTO t VALUES (42);"), sqlite3.OK, "exec")
        eq(db:close(), sqlite3.OK, "close")
        db = assert(sqlite3.open(path))
        for x in db:urows("SELECT x FROM t") do eq(x, 42, "x") end
        db:close()
        local bad, code, message = sqlite3.open(TEST_TMPDIR .. "/no/such/dir/x.db")
        eq(bad, nil, "open in a missing dir")
        eq(code, sqlite3.CANTOPEN, "code")
        check(type(message) == "string", "message")
    end},
    {"prepared statements: step, get_* and column metadata", function()
        local db = fresh()
        insert_players(db, PLAYERS)
        eq(db:changes(), 1, "changes of the last insert")
        eq(db:total_changes(), 3, "total changes")
        eq(db:last_insert_rowid(), 3, "rowid")
        local stmt = assert(db:prepare("SELECT id, name, chips FROM players ORDER BY id"))
        eq(stmt:columns(), 3, "columns")
        same_eq(stmt:get_names(), {"id", "name", "chips"}, "names")
        same_eq(stmt:get_types(), {"INTEGER", "TEXT", "REAL"}, "types")
        same_eq({stmt:get_unames()}, {"id", "name", "chips"}, "unames")
        same_eq({stmt:get_utypes()}, {"INTEGER", "TEXT", "REAL"}, "utypes")
        same_eq(stmt:get_named_types(), {id = "INTEGER", name = "TEXT", chips = "REAL"}, "ntypes")
        eq(stmt:get_name(1), "name", "get_name is 0-based")
        eq(stmt:get_type(2), "REAL", "get_type")
        eq(stmt:step(), sqlite3.ROW, "step")
        eq(stmt:get_value(0), 1, "get_value(0)")
        eq(stmt:get_value(1), "ann", "get_value(1)")
        same_eq(stmt:get_values(), {1, "ann", 100}, "values")
        same_eq(stmt:get_named_values(), {id = 1, name = "ann", chips = 100}, "named")
        same_eq({stmt:get_uvalues()}, {1, "ann", 100}, "uvalues")
        raises("column index out of range", stmt.get_value, stmt, 3)
        raises("column index out of range", stmt.get_name, stmt, -1)
        eq(stmt:step(), sqlite3.ROW, "second row")
        eq(stmt:step(), sqlite3.ROW, "third row")
        eq(stmt:step(), sqlite3.DONE, "done")
        eq(stmt:reset(), sqlite3.OK, "reset")
        eq(stmt:step(), sqlite3.ROW, "again after reset")
        eq(stmt:get_value(1), "ann", "first row again")
        stmt:finalize()
        db:close()
    end},
    {"bind, bind_values and bind_names", function()
        local db = fresh()
        local stmt = assert(db:prepare("SELECT ?, ?, ?, ?"))
        eq(stmt:bind_parameter_count(), 4, "count")
        eq(stmt:bind(1, "text"), sqlite3.OK, "bind text")
        eq(stmt:bind(2, 2.5), sqlite3.OK, "bind number")
        eq(stmt:bind(3, true), sqlite3.OK, "bind boolean")
        eq(stmt:bind(4), sqlite3.OK, "bind nil")
        eq(stmt:bind(5, 1), sqlite3.RANGE, "bind out of range")
        eq(stmt:step(), sqlite3.ROW, "step")
        same_eq({stmt:get_uvalues()}, {"text", 2.5, 1}, "bound values")
        eq(select("#", stmt:get_uvalues()), 4, "four values, the last nil")
        stmt:reset()
        raises("incorrect number of parameters", stmt.bind_values, stmt, 1, 2)
        raises("cannot bind a table", stmt.bind_values, stmt, 1, 2, 3, {})
        stmt:finalize()

        local named = assert(db:prepare("SELECT :a, $b, @c, ?4"))
        eq(named:bind_parameter_name(1), ":a", "name 1")
        eq(named:bind_parameter_name(3), "@c", "name 3")
        eq(named:bind_parameter_name(4), "?4", "name 4")
        eq(named:bind_names({a = "x", b = 2, c = false, [4] = "four"}), sqlite3.OK, "bind_names")
        eq(named:step(), sqlite3.ROW, "step")
        same_eq(named:get_values(), {"x", 2, 0, "four"}, "named values")
        named:finalize()

        local positional = assert(db:prepare("SELECT ?, ?"))
        positional:bind_names({"p", "q"})
        positional:step()
        same_eq(positional:get_values(), {"p", "q"}, "positional names")
        positional:finalize()
        db:close()
    end},
    {"rows, nrows and urows on the database and on statements", function()
        local db = fresh()
        insert_players(db, PLAYERS)
        local sql = "SELECT name, chips FROM players ORDER BY id"
        local arrays, named, unpacked = {}, {}, {}
        for row in db:rows(sql) do arrays[#arrays + 1] = row end
        for row in db:nrows(sql) do named[#named + 1] = row end
        for name, chips in db:urows(sql) do unpacked[#unpacked + 1] = {name, chips} end
        same_eq(arrays, {{"ann", 100}, {"bob", 250.5}, {"cy", 0}}, "rows")
        same_eq(named, {{name = "ann", chips = 100}, {name = "bob", chips = 250.5},
                        {name = "cy", chips = 0}}, "nrows")
        same_eq(unpacked, arrays, "urows")

        local stmt = assert(db:prepare("SELECT name FROM players WHERE chips >= ? ORDER BY id"))
        stmt:bind_values(100)
        local names = {}
        for name in stmt:urows() do names[#names + 1] = name end
        same_eq(names, {"ann", "bob"}, "stmt:urows")
        -- The loop's end resets the statement, so it runs again with its bindings kept.
        local again = {}
        for row in stmt:nrows() do again[#again + 1] = row.name end
        same_eq(again, {"ann", "bob"}, "stmt:nrows after reset")
        local count = 0
        for _ in stmt:rows() do count = count + 1 end
        eq(count, 2, "stmt:rows")
        stmt:finalize()
        raises("no such table", function() for _ in db:rows("SELECT * FROM nope") do end end)
        db:close()
    end},
    {"exec with a callback", function()
        local db = fresh()
        insert_players(db, PLAYERS)
        local seen, tag = {}, {}
        local rc = db:exec("SELECT id, name, NULL AS gone FROM players ORDER BY id",
            function(udata, cols, values, names)
                eq(udata, tag, "udata")
                eq(cols, 3, "cols")
                same_eq(names, {"id", "name", "gone"}, "names")
                seen[#seen + 1] = values
                return 0
            end, tag)
        eq(rc, sqlite3.OK, "exec result")
        -- Values arrive as text, NULL as nil.
        same_eq(seen, {{"1", "ann"}, {"2", "bob"}, {"3", "cy"}}, "values")

        local calls = 0
        rc = db:exec("SELECT 1 UNION ALL SELECT 2; INSERT INTO players (name) VALUES ('z')",
                     function() calls = calls + 1 return 1 end)
        eq(rc, sqlite3.ABORT, "non-zero result aborts")
        eq(calls, 1, "no call after the abort")
        eq(db:last_insert_rowid(), 3, "later statements skipped")

        calls = 0
        eq(db:exec("SELECT 1; SELECT 2", function() calls = calls + 1 end), sqlite3.ABORT,
           "a callback returning nothing aborts, as in lsqlite3")

        raises("boom", db.exec, db, "SELECT 1", function() error("boom") end)
        eq(db:exec("SELECT 1"), sqlite3.OK, "db still usable after a callback error")
        db:close()
    end},
    {"errors: codes, messages and constraint violations", function()
        local db = fresh()
        eq(db:exec("SELECT * FROM nope"), sqlite3.ERROR, "exec error")
        eq(db:errcode(), sqlite3.ERROR, "errcode")
        eq(db:error_code(), sqlite3.ERROR, "error_code")
        check(db:errmsg():find("no such table", 1, true), db:errmsg())
        eq(db:error_message(), db:errmsg(), "error_message")

        local stmt, code, message = db:prepare("SELEKT 1")
        eq(stmt, nil, "bad prepare")
        eq(code, sqlite3.ERROR, "prepare code")
        check(message:find("syntax error", 1, true), message)
        eq(db:prepare("  -- only a comment"), nil, "no statement in text")

        db:exec("CREATE TABLE u (k UNIQUE)")
        local ins = assert(db:prepare("INSERT INTO u VALUES (?)"))
        ins:bind_values(1)
        eq(ins:step(), sqlite3.DONE, "first insert")
        ins:reset()
        eq(ins:step(), sqlite3.CONSTRAINT, "duplicate")
        check(db:errmsg():find("UNIQUE", 1, true), db:errmsg())
        ins:finalize()
        db:close()
    end},
    {"blobs and texts with zero bytes round-trip", function()
        local db = fresh()
        local blob = "\0\1\2\0\255" .. string.rep("\0", 100)
        local text = "a\0b"
        local stmt = assert(db:prepare("INSERT INTO players (name, avatar) VALUES (?, ?)"))
        stmt:bind(1, text)
        eq(stmt:bind_blob(2, blob), sqlite3.OK, "bind_blob")
        eq(stmt:step(), sqlite3.DONE, "insert")
        stmt:finalize()
        for name, avatar, kind in db:urows("SELECT name, avatar, typeof(avatar) FROM players") do
            eq(name, text, "text")
            eq(avatar, blob, "blob")
            eq(kind, "blob", "stored as a blob")
        end
        local texts = {}
        db:exec("SELECT name, avatar FROM players", function(_, _, values)
            texts[#texts + 1] = values
            return 0
        end)
        same_eq(texts, {{text, blob}}, "exec passes values whole")
        db:close()
    end},
    {"closed handles give Lua errors, not crashes", function()
        local db = fresh()
        local stmt = assert(db:prepare("SELECT 1"))
        eq(stmt:isopen(), true, "open")
        eq(stmt:finalize(), sqlite3.OK, "finalize")
        eq(stmt:isopen(), false, "closed")
        for _, method in ipairs({"step", "reset", "finalize", "get_values", "columns"}) do
            raises("closed sqlite statement", stmt[method], stmt)
        end
        local live = assert(db:prepare("SELECT 1"))
        eq(db:close(), sqlite3.OK, "close finalizes open statements")
        eq(db:isopen(), false, "db closed")
        eq(live:isopen(), false, "statement closed with its db")
        raises("closed sqlite statement", live.step, live)
        raises("closed sqlite database", db.exec, db, "SELECT 1")
        raises("closed sqlite database", db.prepare, db, "SELECT 1")
        raises("closed sqlite database", db.close, db)
        check(tostring(db):find("closed", 1, true), tostring(db))
    end},
    {"closing the database from inside a loop or a callback is safe", function()
        local db = fresh()
        insert_players(db, PLAYERS)
        raises("closed during exec", db.exec, db, "SELECT * FROM players", function()
            db:close()
            return 0
        end)
        eq(db:isopen(), false, "closed by the callback")

        db = fresh()
        insert_players(db, PLAYERS)
        raises("closed sqlite statement", function()
            for _ in db:rows("SELECT * FROM players") do db:close() end
        end)
        local stmt = assert(sqlite3.open_memory()):prepare("SELECT 1 UNION ALL SELECT 2")
        raises("closed sqlite statement", function()
            for _ in stmt:rows() do stmt:finalize() end
        end)
    end},
    {"statements keep their database alive", function()
        local stmt
        do
            local db = fresh()
            insert_players(db, PLAYERS)
            stmt = assert(db:prepare("SELECT count(*) FROM players"))
        end
        collectgarbage("collect")
        collectgarbage("collect")
        eq(stmt:step(), sqlite3.ROW, "step after the db went out of scope")
        eq(stmt:get_value(0), 3, "count")
        stmt = nil
        collectgarbage("collect")
    end},
    {"close_vm finalizes temporary or all statements", function()
        local db = fresh()
        insert_players(db, PLAYERS)
        local kept = assert(db:prepare("SELECT 1"))
        local iter, temp = db:rows("SELECT * FROM players")
        check(iter(temp), "first row of an abandoned loop")
        db:close_vm(true)
        eq(temp:isopen(), false, "temporary finalized")
        eq(kept:isopen(), true, "prepared kept")
        db:close_vm()
        eq(kept:isopen(), false, "all finalized")
        eq(db:exec("DROP TABLE players"), sqlite3.OK, "no statement holds the table")
        db:close()
    end},
    {"busy_timeout and interrupt", function()
        local db = fresh()
        eq(db:busy_timeout(100), sqlite3.OK, "busy_timeout")
        db:interrupt()
        db:close()
    end},
    {"collecting everything at once is safe", function()
        for _ = 1, 50 do
            local db = fresh()
            local a = db:prepare("SELECT 1")
            local b = db:prepare("SELECT 2")
            a:step()
            local _ = {db, a, b}
        end
        collectgarbage("collect")
        collectgarbage("collect")
    end},
}
