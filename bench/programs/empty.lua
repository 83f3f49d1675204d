print(string.format("%.17g", 0))
