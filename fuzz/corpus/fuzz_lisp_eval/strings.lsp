(setq s "ab\\n\\t\\101") (strcat s (itoa 42) (rtos 3.14159 2 3)) (substr s 2 2) (strcase s T) (atoi "12") (atof "1e3") (read "(1 . 2)") (while (< (strlen s) 40) (setq s (strcat s s)))
