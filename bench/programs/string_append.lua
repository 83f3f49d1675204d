local total = 0
for i = 0, 999 do
  local s = ""
  for j = 0, 999 do s = s .. "x" end
  total = total + #s
end
print(string.format("%.17g", total))
