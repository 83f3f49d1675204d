local s = 0
for r = 0, 1 - 1 do
  local m = {}
  for i = 0, 1000000 - 1 do m["k" .. i] = i end
  for i = 0, 1000000 - 1 do s = s + m["k" .. i] end
end
print(string.format("%.17g", s))
