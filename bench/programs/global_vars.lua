points, streak, longest, ticks = 0, 0, 0, 0
for i = 0, 2999999 do
  ticks = ticks + 1
  if i % 7 == 0 then streak = 0 else streak = streak + 1 end
  points = points + streak * 2 + 1
  if streak > longest then longest = streak end
end
print(string.format("%.17g", points + longest * 1000 + ticks))
