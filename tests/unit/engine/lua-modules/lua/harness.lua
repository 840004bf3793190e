-- Small assertion helpers shared by the module tests, and the case runner.

-- Every module must come from the binary: no search on disk.
package.path = ""
package.cpath = ""

function check(cond, message, level)
    if not cond then error(message or "check failed", (level or 1) + 1) end
    return cond
end

local function show(v)
    if type(v) == "string" then return string.format("%q", v) end
    return tostring(v)
end

function eq(actual, expected, message)
    if actual ~= expected then
        error(string.format("%s: expected %s, got %s", message or "eq", show(expected),
                            show(actual)), 2)
    end
end

-- Deep equality for plain tables.
function same(a, b)
    if type(a) ~= "table" or type(b) ~= "table" then return a == b end
    for k, v in pairs(a) do if not same(v, b[k]) then return false end end
    for k in pairs(b) do if a[k] == nil then return false end end
    return true
end

function same_eq(actual, expected, message)
    if not same(actual, expected) then error((message or "same_eq") .. ": tables differ", 2) end
end

-- Calls f and checks that it raises an error whose text contains pattern (plain).
function raises(pattern, f, ...)
    local ok, err = pcall(f, ...)
    if ok then error("expected an error containing '" .. pattern .. "'", 2) end
    if not string.find(tostring(err), pattern, 1, true) then
        error("error '" .. tostring(err) .. "' lacks '" .. pattern .. "'", 2)
    end
    return err
end

return function(cases)
    local result = {passed = 0, failures = {}}
    for _, case in ipairs(cases) do
        local name, run = case[1], case[2]
        local ok, err = xpcall(run, debug.traceback)
        if ok then
            result.passed = result.passed + 1
        else
            table.insert(result.failures, name .. ": " .. tostring(err))
        end
    end
    return result
end
