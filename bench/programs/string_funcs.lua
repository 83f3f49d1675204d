local n = 0
for i = 0, 999999 do
  local s = string.upper("abc" .. i)
  n = n + (string.find(s, "C", 1, true) or 0) + #string.sub(s, 2, 4)
end
print(string.format("%.17g", n))
