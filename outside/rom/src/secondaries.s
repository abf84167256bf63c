* secondaries.s: ROM secondaries of the firmware, in KAL. The build
* compiles this file with vudodor into secondaries.a, which rom.a
* includes among the ROM objects.

( SWAPDROP  ob1 ob2 -> ob2 )
NAMELESS SWAPDROP
:: SWAP DROP ;

( #2+  #a -> #a+2 )
NAMELESS #2+
:: #1+ #1+ ;

( FLASHPSEC  flashptr -> ?  evaluates the flash pointer on level 1: it
  runs the object its bank names, see flash.a. )
NAMELESS FLASHPSEC
:: EVAL ;

( DROPTRUE  ob -> TRUE )
NAMELESS DROPTRUE
:: DROP TRUE ;

( #MAX  #a #b -> #max )
NAMELESS #MAX
:: 2DUP #< IT SWAP DROP ;
