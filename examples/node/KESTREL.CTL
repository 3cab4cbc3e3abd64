; KESTREL.CTL - settings of the Kestrel chat-availability door.
;
; A line whose first or second character is ";" is a comment; blank lines are
; ignored.  Every other line is KEYWORD VALUE (separated by spaces, not tabs).
; Keywords and values may be written in any letter case; the last line for a
; keyword wins.  Numbers are decimal, or hexadecimal after a "$" ($220).
; Command-line switches win over this file:
;   /L local logon   /S sysop fast logon   /M maintenance
;   /Nn node number  /Ppath drop-file directory   /Bn locked speed
;
; Which board started the door, and so which drop file is read:
;   LOCAL (no drop file, asks for a name)  SYSOP (no drop file, logs the sysop on)
;   TAG or QUICK or RBBS (DORINFOn.DEF)    PCB12 or PCB14 (PCBOARD.SYS)
;   WWIV (CHAIN.TXT)   WILDCAT (CALLINFO.BBS)   DOORSYS (DOOR.SYS)
;   PHOENIX (INFO.BBS) SPITFIRE (SFDOORS.DAT)   2AM (JUMPER.DAT)
;   DOOR32 (DOOR32.SYS, which today's Linux boards write; see the sysop guide)
BBSTYPE DOORSYS
;
; The sysop's name, shown to callers ("Checking Chat Status for ...").
SYSOPFIRST Jorin
SYSOPLAST Pellam
; The board's name (stored; the drop file may replace it).
BBSNAME The Vandor BBS
;
; The most minutes a caller may spend in the door, whatever the drop file says.
MAXTIME 30
;
; The status line on the bottom row of the local screen: ON or OFF, and its
; colours (foreground 0-15, background 0-7; 14 on 1 is yellow on blue).
STATUS ON
STATFORE 14
STATBACK 1
;
; Local screen in colour (COLOR) or monochrome (MONO).
COLOR
;MONO
;
; Write the local screen through the video BIOS instead of directly to video
; memory (for odd adapters and some multitaskers).
;NODIRECT
;
; Quiet mode: no sound on the local side.
;QUIET
;
; Use 43 (EGA) or 50 (VGA) lines on the local screen.
;43LINE
;
; In DORINFOn.DEF a graphics code of 1 means colour (the usual reading).
COLOR1
;
; Serial port: by default through a FOSSIL driver; INTERNAL uses the door's
; own UART driver instead.  COMPORT (or FORCECOM) names the port, 1 = COM1,
; used when the drop file gives none.  LOCKBAUD is the locked line speed,
; 0 for none.
;INTERNAL
COMPORT 1
LOCKBAUD 0
;
; Sound card settings, stored for compatibility only.
;SOUNDBLASTER
SBINT 7
SBADDR $220
