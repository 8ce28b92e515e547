-- ardour7-lua ardour_session.lua DIR NAME LV2|VST3 PLUGIN [PARAMETER SECONDS VALUE]
-- Creates a 48 kHz session with one stereo track carrying the plug-in. With the
-- optional arguments, an automation lane holds the plug-in's PARAMETER (its id)
-- at its default and then moves it to VALUE (plain units) at SECONDS.
local dir, name, kind, id = arg[1], arg[2], arg[3], arg[4]
local lane, at, value = arg[5], tonumber (arg[6] or ""), tonumber (arg[7] or "")
local session = create_session (dir, name, 48000)
assert (session, "could not create a session in " .. dir)
local tracks = Session:new_audio_track (2, 2, nil, 1, "t", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local track = tracks:front ()
local plugin = ARDOUR.LuaAPI.new_plugin (Session, id, ARDOUR.PluginType[kind], "")
assert (not plugin:isnil (), "Ardour does not know the " .. kind .. " plug-in " .. id)
assert (track:add_processor_by_index (plugin, 0, nil, true) == 0, "could not insert the plug-in")
print ("inserted", kind, track:nth_plugin (0):display_name ())
if lane then
  local auto = track:nth_plugin (0):to_insert ():to_automatable ()
  local found = false
  for p in auto:all_automatable_params ():iter () do
    local ac = auto:automation_control (p, false)
    local n = ac:name ()
    if n:sub (-#lane - 1) == ":" .. lane or n == lane then
      local list = ac:alist ()
      local start = ac:desc ().normal
      local t = math.floor (at * 48000)
      list:add (Temporal.timepos_t (0), start, false, true)
      list:add (Temporal.timepos_t (t), start, false, true)
      list:add (Temporal.timepos_t (t + 480), value, false, true)
      ac:set_automation_state (ARDOUR.AutoState.Play)
      print ("automated", n, start, "to", value, "at", at)
      found = true
    end
  end
  assert (found, "no automatable parameter " .. lane)
end
Session:save_state ("", false, false, false, false, false)
close_session ()
