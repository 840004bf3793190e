local lfs = require "lfs"

local root = TEST_TMPDIR

return {
    {"mkdir, attributes, dir and rmdir", function()
        local dir = root .. "/sub"
        check(lfs.mkdir(dir), "mkdir")
        eq(lfs.attributes(dir, "mode"), "directory", "mode")
        local f = assert(io.open(dir .. "/a.txt", "wb"))
        f:write("12345")
        f:close()
        eq(lfs.attributes(dir .. "/a.txt", "size"), 5, "size")
        local names = {}
        for name in lfs.dir(dir) do names[#names + 1] = name end
        table.sort(names)
        same_eq(names, {".", "..", "a.txt"}, "entries")
        check(not lfs.rmdir(dir), "rmdir of a non-empty dir fails")
        os.remove(dir .. "/a.txt")
        check(lfs.rmdir(dir), "rmdir")
        eq(lfs.attributes(dir), nil, "gone")
    end},
    {"chdir and currentdir", function()
        local before = lfs.currentdir()
        check(lfs.chdir(root), "chdir")
        local here = lfs.currentdir()
        lfs.chdir(before)
        eq(here, root, "currentdir")
    end},
    {"errors come back as nil and a message", function()
        local ok, message = lfs.mkdir(root .. "/missing/deeper")
        eq(ok, nil, "mkdir result")
        check(type(message) == "string", "message")
        check(not pcall(lfs.dir, root .. "/missing"), "dir of a missing folder raises")
    end},
}
