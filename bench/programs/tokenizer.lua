local words = {[0] = "alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"}
local seed = 42
local lines = {}
for i = 0, 399 do
  local line = ""
  for k = 0, 11 do
    seed = (seed * 16807) % 2147483647
    local r = seed % 10
    if r < 8 then line = line .. words[r] .. (seed % 3)
    elseif r == 8 then line = line .. (seed % 1000)
    else line = line .. "+=" end
    line = line .. " "
  end
  lines[i] = line
end
local m = {}
local total, symbols, distinct = 0, 0, 0
for pass = 0, 119 do
  for i = 0, 399 do
    local line = lines[i]
    local len = #line
    local j = 1
    while j <= len do
      local c = line:byte(j)
      if c >= 97 and c <= 122 then
        local start = j
        j = j + 1
        while j <= len do
          c = line:byte(j)
          if c < 97 or c > 122 then break end
          j = j + 1
        end
        local w = line:sub(start, j - 1)
        local n = m[w]
        if n then m[w] = n + 1 else m[w] = 1; distinct = distinct + 1 end
      elseif c >= 48 and c <= 57 then
        local num = 0
        while j <= len do
          c = line:byte(j)
          if c < 48 or c > 57 then break end
          num = num * 10 + c - 48
          j = j + 1
        end
        total = total + num
      else
        if c ~= 32 then symbols = symbols + 1 end
        j = j + 1
      end
    end
  end
end
print(string.format("%.17g", total + symbols * 7 + m["gamma"] * 13 + distinct))
