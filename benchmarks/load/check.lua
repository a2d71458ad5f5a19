-- wrk: checks every answer, as event_load does. CHECK_STATUS (default 200) is
-- the status each must have, CHECK_TEXT a text its body must hold and
-- CHECK_LENGTH the length its body must have. Prints wrong=N at the end.
local status = tonumber(os.getenv("CHECK_STATUS") or "200")
local text = os.getenv("CHECK_TEXT")
local length = tonumber(os.getenv("CHECK_LENGTH") or "")
wrong = 0

function response(got, headers, body)
  if got ~= status or (text and not string.find(body, text, 1, true)) or (length and #body ~= length) then
    wrong = wrong + 1
  end
end

local threads = {}
function setup(thread)
  table.insert(threads, thread)
end

function done(summary, latency, requests)
  local total = 0
  for _, thread in ipairs(threads) do total = total + thread:get("wrong") end
  io.write(string.format("wrong=%d\n", total))
end
