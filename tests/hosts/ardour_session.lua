-- ardour7-lua ardour_session.lua DIR NAME LV2|VST3 PLUGIN
-- Creates a 48 kHz session with one stereo track carrying the plug-in.
local dir, name, kind, id = arg[1], arg[2], arg[3], arg[4]
local session = create_session (dir, name, 48000)
assert (session, "could not create a session in " .. dir)
local tracks = Session:new_audio_track (2, 2, nil, 1, "t", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local track = tracks:front ()
local plugin = ARDOUR.LuaAPI.new_plugin (Session, id, ARDOUR.PluginType[kind], "")
assert (not plugin:isnil (), "Ardour does not know the " .. kind .. " plug-in " .. id)
assert (track:add_processor_by_index (plugin, 0, nil, true) == 0, "could not insert the plug-in")
print ("inserted", kind, track:nth_plugin (0):display_name ())
Session:save_state ("", false, false, false, false, false)
close_session ()
