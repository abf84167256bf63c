KAL ( Ensure VUDODOR and the syntax highlighter are in KAL mode )
( hello.s, part of the mylib.vxp project: the sample library. )

INCLUDE mylib.H

( Hello: -> "Hello" # 2A, a command of the library )
xNAME Hello
::
  "Hello"
  # 15
  xTwice
;
