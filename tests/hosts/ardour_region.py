"""Puts two mono sources (left, right) on the track "t" of a saved Ardour 7
session as one region spanning the session, because Ardour's headless Lua
cannot import audio. Usage: ardour_region.py SESSION.ardour FRAMES LEFT RIGHT"""
import re
import sys

session, frames, left, right = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
TICKS_PER_SECOND = 282240000  # Ardour 7's superclock
length = frames * TICKS_PER_SECOND // 48000
text = open(session).read()


def region(name, rid, whole):
    return (f'<Region name="{name}" id="{rid}" type="audio" channels="2" start="a0" length="a{length}@a0" '
            f'position="a0" sync-position="a0" ancestral-start="a0" ancestral-length="a0@a0" stretch="1" shift="1" '
            f'whole-file="{whole}" automatic="{whole}" import="1" external="0" muted="0" opaque="1" locked="0" '
            'video-locked="0" sync-marked="0" left-of-split="0" right-of-split="0" hidden="0" position-locked="0" '
            'valid-transients="0" layering-index="0" tags="" contents="0" first-edit="nothing" '
            'envelope-active="0" default-fade-in="0" default-fade-out="0" fade-in-active="0" fade-out-active="0" '
            'scale-amplitude="1" source-0="9100001" source-1="9100002" master-source-0="9100001" '
            'master-source-1="9100002"/>')


def source(name, sid):
    return (f'<Source name="{name}" id="{sid}" type="audio" flags="" natural-position="a0" captured-for="" '
            'channel="0" origin="" gain="1"/>')


def replace_once(pattern, new, count_expected=1):
    global text
    text, n = re.subn(pattern, new, text, count=1)
    if n != count_expected:
        sys.exit(f"session file has no {pattern!r}")


replace_once(r'<Sources/>', '<Sources>' + source(left, 9100001) + source(right, 9100002) + '</Sources>')
replace_once(r'<Regions/>', '<Regions>' + region('in', 9100003, 1) + '</Regions>')
replace_once(r'<Locations/>', f'<Locations><Location id="9100005" name="session" start="a0" end="a{length}" '
                              'flags="IsSessionRange" locked="0" cue="0"/></Locations>')
replace_once(r'(<Playlist [^>]*name="t" type="audio"[^>]*?)/>',
             lambda m: m.group(1) + '>' + region('in.1', 9100004, 0) + '</Playlist>')
replace_once(r'id-counter="\d+"', 'id-counter="9100100"')
open(session, 'w').write(text)
