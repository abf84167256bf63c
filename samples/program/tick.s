KAL ( Ensure VUDODOR and the syntax highlighter are in KAL mode )
( tick.s, part of the counter.vxp project: one tick, in KAL and in )
( machine code. F5 on a line of the CODE block sets a breakpoint. )

NULLNAME Tick
::
  DUP
  CODE
	GOSBVL	=SAVPTR
	C=0.A
	B=C.A
	GOVLNG	=GETPTRLOOP
  ENDCODE
  DROP
;
