local W, H = 48, 48
local N = W * H
local w = {}
local seed = 7
for i = 0, N - 1 do
  seed = (seed * 16807) % 2147483647
  w[i] = 1 + seed % 9
end
local dist, hk, hv = {}, {}, {}
local total = 0
for run = 0, 239 do
  local src = (run * 197) % N
  for i = 0, N - 1 do dist[i] = 1000000000 end
  dist[src] = 0
  local hn = 1
  hk[0] = 0; hv[0] = src
  while hn > 0 do
    local d, u = hk[0], hv[0]
    hn = hn - 1
    if hn > 0 then
      local tk, tv = hk[hn], hv[hn]
      local j = 0
      while true do
        local c = j * 2 + 1
        if c >= hn then break end
        if c + 1 < hn and hk[c + 1] < hk[c] then c = c + 1 end
        if hk[c] >= tk then break end
        hk[j] = hk[c]; hv[j] = hv[c]
        j = c
      end
      hk[j] = tk; hv[j] = tv
    end
    if d <= dist[u] then
      local x, y = u % W, u // W
      for k = 0, 3 do
        local nb
        if k == 0 then nb = x > 0 and u - 1
        elseif k == 1 then nb = x < W - 1 and u + 1
        elseif k == 2 then nb = y > 0 and u - W
        else nb = y < H - 1 and u + W end
        if nb then
          local nd = d + w[nb]
          if nd < dist[nb] then
            dist[nb] = nd
            local j = hn
            hn = hn + 1
            while j > 0 do
              local p = (j - 1) // 2
              if hk[p] <= nd then break end
              hk[j] = hk[p]; hv[j] = hv[p]
              j = p
            end
            hk[j] = nd; hv[j] = nb
          end
        end
      end
    end
  end
  for i = 0, N - 1, 7 do total = total + dist[i] end
end
print(string.format("%.17g", total))
