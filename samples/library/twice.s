KAL ( Ensure VUDODOR and the syntax highlighter are in KAL mode )
( twice.s, part of the mylib.vxp project: the sample library. )

INCLUDE mylib.H

( Twice: # n -> # 2n, a command of the library )
xNAME Twice
::
  DUP
  Sum
;

( Sum: # a # b -> # a+b, hidden; its CODE block is a place for F5 )
NULLNAME Sum
::
  CODE
	GOSBVL	=SAVPTR
	C=0.A
	GOVLNG	=GETPTRLOOP
  ENDCODE
  #+
;
