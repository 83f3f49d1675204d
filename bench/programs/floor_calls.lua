local s = 0
for i = 0, 9999999 do s = s + math.floor(i / 3) end
print(string.format("%.17g", s))
