object a: T
  S = 'it''s'#225
  N = -11
  E = [x, y]
  object b: U
  end
end
