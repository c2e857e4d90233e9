"""Indefinite integration on families of integrands with symbolic parameters, beside SymPy.

About 250 integrands in the shapes integral tables give by family: linear binomial products
x^m (a+b x)^n and (a+b x)^m (c+d x)^n; quadratic trinomials (a+b x+c x^2)^p times x^m; binomials
x^m (a+b x^n)^p; exponentials (a+b x)^m e^(c+d x), e^(a x) sin(b x) x^m and B^(c+d x); logarithms
x^m log(c x^n)^p, (a+b log(c x^n))^p/x, log(a+b x)/(c+d x); trigonometric and hyperbolic forms with
parameters in the coefficients and the argument; inverse functions of a+b x.

Parameters a, b, c, d, m, n have an unknown real sign: an answer is checked at three sets of values
that give each of them both signs, so an answer right for one sign only is caught as wrong.
A, B, C, D are declared positive. The machinery (two builders of one text, the check by
differentiation at 30 digits, the worker pool, the table) is the textbook bench's, in
integrate_bench_kit.py.

Run: PYTHONPATH=build/dev/python python3 bench/integrate_families_python.py [--sympy-cache FILE]
     [--declined] [--jobs N] [--only CHAPTER]
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from integrate_bench_kit import main  # noqa: E402

CHAPTERS = {
    "linear_binomial": """
x*(a+b*x)**5
x**2*(a+b*x)**7
x**3/(a+b*x)
x**2/(a+b*x)**2
1/(x*(a+b*x))
1/(x**2*(a+b*x)**2)
x*sqrt(a+b*x)
x**2*sqrt(a+b*x)
sqrt(a+b*x)/x
1/(x*sqrt(a+b*x))
x**2/sqrt(a+b*x)
(a+b*x)**(3/2)/x
1/(x**2*sqrt(a+b*x))
1/(sqrt(x)*sqrt(a+b*x))
sqrt(x)*sqrt(a+b*x)
(a+b*x)**n
x*(a+b*x)**n
x**2*(a+b*x)**n
x**m*(a+b*x)
x**m*(a+b*x)**2
(a+b*x)*(c+d*x)**n
(a+b*x)**2*(c+d*x)**n
1/((a+b*x)*(c+d*x))
1/((a+b*x)**2*(c+d*x))
(a+b*x)/(c+d*x)
(a+b*x)**2/(c+d*x)
sqrt(a+b*x)/(c+d*x)
1/(sqrt(a+b*x)*(c+d*x))
sqrt(a+b*x)*sqrt(c+d*x)
1/(sqrt(a+b*x)*sqrt(c+d*x))
sqrt(a+b*x)/sqrt(c+d*x)
(a+b*x)**(3/2)/(c+d*x)
x*(A+B*x)**(1/3)
(A+B*x)**(1/3)/x
1/(sqrt(A+B*x)*(C+D*x))
sqrt(A+B*x)/(C+D*x)
(a+b*x)**(1/3)*(c+d*x)
(a+b*x)**n/(c+d*x)**(n+2)
""",
    "quadratic_trinomial": """
1/(a+b*x+c*x**2)
x/(a+b*x+c*x**2)
x**2/(a+b*x+c*x**2)
1/(a+b*x+c*x**2)**2
x/(a+b*x+c*x**2)**2
1/sqrt(a+b*x+c*x**2)
x/sqrt(a+b*x+c*x**2)
sqrt(a+b*x+c*x**2)
x*sqrt(a+b*x+c*x**2)
(a+b*x+c*x**2)**(3/2)
1/(a+b*x+c*x**2)**(3/2)
x/(a+b*x+c*x**2)**(3/2)
1/(x*sqrt(a+b*x+c*x**2))
x**2/sqrt(a+b*x+c*x**2)
1/(A+B*x+C*x**2)
1/sqrt(A+B*x+C*x**2)
sqrt(A+B*x+C*x**2)/x
1/(x**2+b*x+c)
1/sqrt(x**2+b*x+c)
sqrt(x**2+b*x+c)
1/(x**2+b*x+c)**2
(c+d*x)/(a+b*x+x**2)
(c+d*x)/sqrt(a+b*x+x**2)
1/(a+b*x**2)
x/(a+b*x**2)**2
1/(a+b*x**2)**2
sqrt(a+b*x**2)
1/sqrt(a+b*x**2)
x**2/sqrt(a+b*x**2)
1/(x*sqrt(a+b*x**2))
(a+b*x**2)**(3/2)
1/(A-B*x**2)**(3/2)
""",
    "binomial_power": """
1/(a+b*x**3)
x/(a+b*x**3)
x**2/(a+b*x**3)
x**5/(a+b*x**3)
1/(a+b*x**4)
x/(a+b*x**4)
x**3/(a+b*x**4)
x**3/(a+b*x**4)**2
x**2*sqrt(a+b*x**3)
x**2/sqrt(a+b*x**3)
x**5*sqrt(a+b*x**3)
x**3*sqrt(a+b*x**2)
x**3/sqrt(a+b*x**2)
1/(x**3*sqrt(a+b*x**2))
1/(x*(a+b*x**3))
1/(x*sqrt(a+b*x**3))
x**2*(a+b*x**3)**5
x*(a+b*x**2)**(1/3)
x**3*(a+b*x**2)**(1/3)
x**2*(a+b*x**3)**(2/3)
1/(x*(a+b*x**2)**(1/3))
sqrt(a+b*x**4)/x
x/sqrt(a+b*x**4)
1/(A+B*x**4)
x**2/(A+B*x**4)
1/(A+B*x**3)
1/(A-B*x**4)
1/(x*(A+B*x**6))
x**5/sqrt(A+B*x**3)
sqrt(x)*(a+b*x)
sqrt(x)/(a+b*x)
1/(sqrt(x)*(a+b*x))
x**(3/2)/(a+b*x)
x**(1/3)/(A+B*x)
1/(x*(a+b*x**n))
x**(n-1)*(a+b*x**n)**3
""",
    "exponential": """
(a+b*x)*exp(c+d*x)
(a+b*x)**2*exp(c+d*x)
(a+b*x)**3*exp(d*x)
x**3*exp(a*x)
x*exp(a+b*x)
x*exp(a*x)*sin(b*x)
x*exp(a*x)*cos(b*x)
x**2*exp(a*x)*cos(b*x)
exp(a*x)*sin(b*x)**2
exp(a*x)*sin(b*x)*cos(b*x)
exp(a*x)*sin(b*x+c)
exp(a+b*x)*cos(c+d*x)
exp(a*x)*sinh(b*x)
B**(c+d*x)
x*B**(c+d*x)
B**(c+d*x)*exp(a*x)
A**x*B**x
A**(c*x)*sin(x)
x**2*A**x
exp(a*x)/(b+c*exp(a*x))
exp(a*x)/(b+c*exp(a*x))**2
1/(a+b*exp(c*x))
exp(2*a*x)/(b+exp(a*x))
x*exp(a*x**2)
x**3*exp(a*x**2)
sqrt(a+b*exp(x))
1/sqrt(a+b*exp(x))
exp(a*x)*(1+a*x)
exp(c+d*x)/(a+b*exp(c+d*x))
1/(a*exp(x)+b*exp(-x))
""",
    "logarithmic": """
x**m*log(c*x)
x**m*log(c*x**n)
x**m*log(c*x)**2
x**2*log(c*x**n)
x**3*log(c*x**n)**2
log(c*x**n)/x
log(c*x**n)**2/x
log(c*x**n)**3/x
(a+b*log(c*x**n))**2/x
(a+b*log(c*x**n))**3/x
1/(x*(a+b*log(c*x**n)))
1/(x*(a+b*log(c*x**n))**2)
sqrt(a+b*log(c*x))/x
1/(x*sqrt(a+b*log(c*x)))
log(a+b*x)
x*log(a+b*x)
x**2*log(a+b*x)
log(a+b*x)/x**2
log(a+b*x)**2
log(a+b*x)/(a+b*x)
log(a+b*x)/(c+d*x)
log(c*(a+b*x))/(a+b*x)**2
log(a+b*x)/(a+b*x)**3
log(x)/(a+b*x)**2
log(c*x)/(a+b*x)**2
log(A*x)/sqrt(x)
sqrt(x)*log(c*x)
log(a*x**2+b)
log(A+B*x**2)
x*log(A+B*x**2)
log(c*x)**2/x**2
log(log(c*x))/x
x**m*(a+b*log(c*x))
""",
    "trig_parametric": """
1/(a+b*sin(x))
1/(a+b*sin(c+d*x))
1/(a+b*cos(c+d*x))
1/(a+b*cos(x))**2
1/(A+B*cos(x))
1/(A+B*sin(x))
1/(A+B*cos(x))**2
cos(x)/(a+b*cos(x))
sin(x)/(a+b*cos(x))
1/(a+b*tan(x))
1/(a+b*sin(x)**2)
1/(a**2*sin(x)**2+b**2*cos(x)**2)
1/(a+b*sin(x)+c*cos(x))
sin(a+b*x)**2
sin(a+b*x)**3
sin(a+b*x)**4
cos(a+b*x)**5
sin(a+b*x)**2*cos(a+b*x)**2
sin(a+b*x)**3*cos(a+b*x)**2
sin(a+b*x)*cos(a+b*x)**4
sin(a+b*x)**2*cos(a+b*x)**3
tan(a+b*x)**2
tan(a+b*x)**3
sec(a+b*x)
sec(a+b*x)**3
csc(a+b*x)
sin(a+b*x)/cos(a+b*x)**3
x*sin(a+b*x)
x**2*sin(a+b*x)
x**3*cos(a+b*x)
x*cos(a+b*x)**2
x*sin(a+b*x)*cos(a+b*x)
sin(a*x)*sin(b*x)
cos(a*x)*cos(b*x)
sin(c+d*x)*cos(a+b*x)
(c+d*x)*sin(a+b*x)
""",
    "hyperbolic_parametric": """
1/(a+b*sinh(x))
1/(a+b*cosh(x))
1/(A+B*cosh(x))
1/(a+b*cosh(c+d*x))
1/(a+b*cosh(x))**2
1/(a+b*tanh(x))
sinh(a+b*x)**2
sinh(a+b*x)**3
cosh(a+b*x)**4
sinh(a+b*x)**2*cosh(a+b*x)**2
sinh(a+b*x)*cosh(a+b*x)**3
tanh(a+b*x)
tanh(a+b*x)**2
tanh(a+b*x)**3
sech(a+b*x)
sech(a+b*x)**2
csch(a+b*x)
coth(a+b*x)
x*sinh(a+b*x)
x**2*cosh(a+b*x)
x*cosh(a+b*x)**2
exp(c*x)*sinh(a+b*x)
sinh(a*x)*sinh(b*x)
cosh(a*x)*sin(b*x)
""",
    "inverse_parametric": """
atan(a*x)
atan(a+b*x)
x*atan(a+b*x)
x**2*atan(a+b*x)
atan(a+b*x)/x**2
x**3*atan(a*x)
asin(a*x)
asin(a*x)**2
x*asin(a*x)
asin(a*x)/sqrt(1-a**2*x**2)
acos(a*x)**2
x*acos(a*x)
atan(A*x)/(1+A**2*x**2)
asinh(a*x)
asinh(a*x)**2
acosh(A*x)
atanh(a*x)
x*atanh(a+b*x)
asin(a+b*x)
acos(a+b*x)
x*asinh(a+b*x)
""",
}

if __name__ == "__main__":
    main(CHAPTERS, "parameter-family")
