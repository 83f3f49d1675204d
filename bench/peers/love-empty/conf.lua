-- The peer's empty window, at the game's window size, for the start-up benchmark.
function love.conf(t)
  t.window.title = "empty"
  t.window.width = 1024
  t.window.height = 640
  t.window.vsync = 0
end
