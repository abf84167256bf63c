KAL ( Ensure VUDODOR and the syntax highlighter are in KAL mode )
( counter.s, part of the counter.vxp project: the sample program. )
( Shift P runs it: it ticks for ever, so that a breakpoint in tick.s )
( stops it whenever you set one. )

NULLNAME Counter
::
  # 2A
  BEGIN
    Tick
  AGAIN
;
